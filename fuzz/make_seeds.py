#!/usr/bin/env python3
"""Writes the fuzz targets' seed inputs into fuzz/corpus/<target>/ (run it after changing them)."""
import pathlib
import struct

ROOT = pathlib.Path(__file__).resolve().parent / "corpus"

CR_LF_BOOK = (
    "Глава 1. Начало\r\n"
    "Текст первой главы, строка за строкой.\r\n"
    "\r\n"
    "Глава 2. Продолжение\r\n"
    "Последняя строка\r\n"
).encode("cp866")
LONG_LINE = ("Ж" * 200 + "\r\n").encode("cp866") + b"x" * 90 + b"\r\n"
ODD_BYTES = b"a\rb\r\r\nc\x00d\r\n\x1ahidden\r\n" + bytes(range(256))
NO_FINAL_LF = "строка без конца".encode("cp866")


def stream(document, ops, binary=False, chunk=0, fail_at=None):
    flags = (1 if binary else 0) | (2 if fail_at is not None else 0)
    head = bytes([flags, chunk]) + (bytes([fail_at]) if fail_at is not None else b"")
    return head + struct.pack("<H", len(document)) + document + bytes(ops)


def gets(limit):
    return [0, (limit + 8) & 0xFF]


def read(size, count):
    return [2, size - 1, count]


def seek(offset):
    return [3] + list(struct.pack("<h", offset))


SEEK_TOLD, CLEAR = [4, 0], [5]


def console(*ops):
    return b"".join(ops)


def text(op, s, kind):
    b = s.encode("cp866") if isinstance(s, str) else s
    return bytes([op, len(b)]) + b + bytes([kind])


def i32(v):
    return struct.pack("<i", v)


SEEDS = {
    "stream": {
        "crlf_lines": stream(CR_LF_BOOK, gets(80) * 6),
        "crlf_short_limit": stream(CR_LF_BOOK, gets(5) * 8 + gets(1) + gets(0) + gets(-3)),
        "seek_back_to_told": stream(CR_LF_BOOK, gets(80) * 3 + SEEK_TOLD + gets(80) + seek(0)),
        "long_lines_chunked": stream(LONG_LINE, gets(81) * 6, chunk=7),
        "odd_bytes": stream(ODD_BYTES, gets(80) * 5 + seek(10) + gets(80) + read(1, 40)),
        "end_byte_then_seek": stream(ODD_BYTES, gets(200) * 4 + seek(17) + gets(80)),
        "binary_offsets": stream(struct.pack("<5i", 0, 17, 60, 99, 140),
                                 read(4, 3) + read(4, 5) + seek(2) + read(4, 1), binary=True),
        "read_error": stream(CR_LF_BOOK, gets(80) * 3 + CLEAR + gets(80), chunk=9, fail_at=2),
        "no_final_line_feed": stream(NO_FINAL_LF, gets(80) * 2 + seek(3) + read(3, 9)),
        "seek_past_end": stream(CR_LF_BOOK, seek(3000) + gets(80) + seek(-5) + gets(80)),
    },
    "console": {
        "contents_bar": console(
            bytes([1]) + i32(0), bytes([0]) + i32(7), bytes([2]),
            bytes([3, 1, 1, 24]), text(5, "Содержание", 0),
            bytes([1]) + i32(4), bytes([3, 1, 1, 3]), text(5, " " * 79 + "\n", 1),
            bytes([10, 0])),
        "wrap_and_scroll": console(bytes([3, 1, 80, 25]), text(7, "ab\ncd\r\n", 0),
                                   text(8, "x" * 200, 1), bytes([9]) + struct.pack("<H", 2000)
                                   + i32(-12345) + bytes([0])),
        "controls": console(text(7, b"\a\b\b\r\n\x00\x1a\xff", 0),
                            text(8, b"\a\n\n\n\b", 1), bytes([3, 0]) + i32(-1) + i32(1 << 30)),
        "colours_reset": console(bytes([0]) + i32(0x8F), bytes([1]) + i32(-1),
                                 text(6, "Ы", 0), bytes([11]), text(6, "Ы", 1)),
    },
}


def main():
    for target, seeds in SEEDS.items():
        directory = ROOT / target
        directory.mkdir(parents=True, exist_ok=True)
        for name, data in seeds.items():
            (directory / name).write_bytes(data)


if __name__ == "__main__":
    main()
