#!/usr/bin/env python3
"""Writes the fuzz targets' seed inputs into fuzz/corpus/<target>/ (run it after changing them)."""
import io
import pathlib
import struct
import zipfile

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


FB2 = (
    '<?xml version="1.0" encoding="windows-1251"?>\n'
    '<FictionBook xmlns="http://www.gribuser.ru/xml/fictionbook/2.0" '
    'xmlns:l="http://www.w3.org/1999/xlink"><description><title-info>'
    '<author><first-name>Имя</first-name><last-name>Автор</last-name></author>'
    '<book-title>Книга</book-title></title-info></description><body>'
    '<title><p>Книга</p></title><epigraph><p>Эпиграф — «слово»…</p></epigraph>'
    '<section><title><p>Глава 1</p></title><p>Текст <emphasis>главы</emphasis>.</p>'
    '<image l:href="#i"/><poem><stanza><v>Стих</v><v>второй</v></stanza></poem>'
    '<section><title><p>Часть</p></title><empty-line/><p>a<a l:href="#n1">1</a></p>'
    '<table><tr><td>x</td><td>y</td></tr></table></section></section></body>'
    '<body name="notes"><section id="n1"><title><p>1</p></title><p>Сноска.</p></section>'
    '</body><binary id="i" content-type="image/png">AAAA</binary></FictionBook>\n'
).encode("cp1251")


ZIP_TIME = (2026, 1, 1, 0, 0, 0)  # the same archive every time the seeds are written


def epub(nav_in_ncx=False, encrypted=None, styled=False, part_title=None):
    def xhtml(title, body):
        return ('<?xml version="1.0" encoding="utf-8"?><html xmlns="http://www.w3.org/1999/xhtml"'
                ' xmlns:epub="http://www.idpf.org/2007/ops"><head><title>' + title +
                '</title><style>p{}</style></head><body>' + body + '</body></html>')
    nav_item = ('<item id="ncx" href="toc.ncx" media-type="application/x-dtbncx+xml"/>'
                if nav_in_ncx else
                '<item id="nav" href="nav.xhtml" media-type="application/xhtml+xml" '
                'properties="nav"/>')
    opf = ('<?xml version="1.0"?><package xmlns="http://www.idpf.org/2007/opf" version="3.0">'
           '<manifest>' + nav_item +
           '<item id="a" href="text/a.xhtml" media-type="application/xhtml+xml"/>'
           '<item id="b" href="text/b%20c.xhtml" media-type="application/xhtml+xml"/>'
           '</manifest><spine toc="ncx"><itemref idref="a"/><itemref idref="b"/></spine>'
           '</package>')
    files = {
        "META-INF/container.xml":
            '<?xml version="1.0"?><container xmlns="urn:oasis:names:tc:opendocument:xmlns:'
            'container"><rootfiles><rootfile full-path="OEBPS/content.opf"/></rootfiles>'
            '</container>',
        "OEBPS/content.opf": opf,
        "OEBPS/text/a.xhtml": xhtml("A", '<h1>Один</h1><p>Текст&#160;один<br/>ещё</p>'
                                    '<ul><li>раз</li></ul><img src="x.png"/>'),
        "OEBPS/text/b c.xhtml": xhtml("B", '<h2 id="d">Два</h2><p>Два&nbsp;<i>два</i></p>'
                                      '<pre>  код\n  ещё</pre><h2 id="t">Три</h2><p>Три.'),
    }
    if nav_in_ncx:
        files["OEBPS/toc.ncx"] = (
            '<?xml version="1.0"?><ncx xmlns="http://www.daisy.org/z3986/2005/ncx/"><navMap>'
            '<navPoint><navLabel><text>Один</text></navLabel><content src="text/a.xhtml"/>'
            '<navPoint><navLabel><text>Два</text></navLabel>'
            '<content src="text/b%20c.xhtml#d"/></navPoint></navPoint></navMap></ncx>')
        if part_title:  # a part and its first chapter at the start of one document
            files["OEBPS/toc.ncx"] = files["OEBPS/toc.ncx"].replace(
                "<navMap>", '<navMap><navPoint><navLabel><text>' + part_title +
                '</text></navLabel><content src="text/a.xhtml"/></navPoint>')
    else:
        files["OEBPS/nav.xhtml"] = xhtml("Nav", '<nav epub:type="toc"><ol><li><a href="text/'
                                         'a.xhtml">Один</a></li><li><a href="text/b%20c.xhtml#d">'
                                         'Два</a></li><li><a href="text/b%20c.xhtml#t">Три</a>'
                                         '</li></ol></nav>')
    if styled:
        # Note marks of every kind, and text a linked sheet and a <style> hide by class.
        files["OEBPS/text/a.xhtml"] = files["OEBPS/text/a.xhtml"].replace(
            "<head>", '<head><link rel="stylesheet" href="../s.css"/>'
            '<style>/* x */ @media amzn-kf8 { .k { display: none } } .h { display:none }</style>'
        ).replace("<h1>Один</h1>", '<h1>Один<a epub:type="noteref" href="b%20c.xhtml#n">1</a>'
                  '</h1><p class="h x">скрыто</p><p class="k">Kindle</p><span class="p">[3]</span>'
                  '<p>слово<sup><a role="doc-noteref" href="#f">*</a></sup><a href="#f">2</a></p>'
                  '<aside epub:type="footnote" id="f"><p>Сноска.</p></aside>')
        files["OEBPS/s.css"] = 'span.p { display: none !important } .x, div p { display: none }'
        files["OEBPS/text/b c.xhtml"] = files["OEBPS/text/b c.xhtml"].replace(
            "<pre>", '<section epub:type="endnotes"><p id="n">1. Примечание.</p></section><pre>')
    if encrypted:
        files["META-INF/encryption.xml"] = (
            '<encryption xmlns:enc="http://www.w3.org/2001/04/xmlenc#"><enc:EncryptedData>'
            '<enc:CipherData><enc:CipherReference URI="' + encrypted + '"/></enc:CipherData>'
            '</enc:EncryptedData></encryption>')
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as z:
        z.writestr(zipfile.ZipInfo("mimetype"), "application/epub+zip")
        for name, text in files.items():
            z.writestr(zipfile.ZipInfo(name, ZIP_TIME), text.encode(),
                       compress_type=zipfile.ZIP_DEFLATED)
    return out.getvalue()


def zipped(name, data):
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as z:
        z.writestr(zipfile.ZipInfo(name, ZIP_TIME), data, compress_type=zipfile.ZIP_DEFLATED)
    return out.getvalue()


def zipped_members(members):
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as z:
        for name, data in members:
            z.writestr(zipfile.ZipInfo(name, ZIP_TIME), data, compress_type=zipfile.ZIP_DEFLATED)
    return out.getvalue()


def page(meta, body):
    return ('<!DOCTYPE HTML PUBLIC "-//W3C//DTD HTML 4.01 Transitional//EN">\n<html><head>' + meta +
            '<title>Автор. Книга</title><style>.ad { display: none }</style>'
            '<script>document.write("<p>x</p>")</script></head><body>'
            '<a href="/">Библиотека</a> | <a href="../">Автор</a>' + body +
            '<hr><a href="/">Наверх</a></body></html>\n')


HTML_CHAPTERS = ('<h2>Глава первая</h2><pre>\n     Жили-были старик со старухой\nУ самого моря;'
                 '\n\n     Они жили\tв землянке\n</pre><div class="ad">Реклама</div>'
                 '<h2>Глава вторая</h2><p>Строка,<br>ещё&nbsp;строка.</p><dd>Абзац.<dd>Ещё.')
HTML_PRINTED_HEADINGS = ('<h1>Книга</h1><pre>\nГЛАВА ПЕРВАЯ\n\n     Текст.\n\nГЛАВА ВТОРАЯ\n\n'
                         '     Ещё текст.\n</pre>')

RUSSIAN_TEXT = ("# Глава первая\n— Жили-были старик со старухой, — сказал он.\n"
                "# Глава вторая\nУ самого «синего» моря…\n")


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


def skip(width, end):
    return [6, width] + list(struct.pack("<h", end))


SEEK_TOLD, CLEAR = [4, 0], [5]


def search(pattern, length, points, text, piece=0):
    return (bytes([len(pattern)]) + struct.pack("<I", length) + bytes([len(points)])
            + b"".join(struct.pack("<I", p) for p in points) + struct.pack("<H", piece)
            + pattern + text)


def console(*ops):
    return b"".join(ops)


def text(op, s, kind):
    b = s.encode("cp866") if isinstance(s, str) else s
    return bytes([op, len(b)]) + b + bytes([kind])


def i32(v):
    return struct.pack("<i", v)


def decoder(pieces, flags=0, rest=b""):
    """pieces: (bytes, pause byte, expire byte); the rest comes last in one piece."""
    plan = bytes([flags, len(pieces)])
    for data, pause, expire in pieces:
        plan += bytes([len(data), pause, expire])
    return plan + struct.pack("<I", 0) + b"".join(p[0] for p in pieces) + rest


def loading(head, offsets, document, chunk=0, head_fails_at=None, offsets_fail_at=None,
            size_known=True):
    flags = ((1 if head_fails_at is not None else 0) | (2 if offsets_fail_at is not None else 0)
             | (0 if size_known else 4))
    out = bytes([flags, chunk])
    out += bytes([head_fails_at]) if head_fails_at is not None else b""
    out += bytes([offsets_fail_at]) if offsets_fail_at is not None else b""
    return (out + struct.pack("<H", len(head)) + head + struct.pack("<H", len(offsets)) + offsets
            + document)


def offsets(*values):
    return struct.pack("<%di" % len(values), *values)


HEAD = "Глава 1. Начало\r\nГлава 2. Продолжение\r\n".encode("cp866")
BOOK_OFFSETS = offsets(0, 57, len(CR_LF_BOOK))

UP, DOWN, PAGE_UP, PAGE_DOWN, KEY_ESC, F1, ENTER, OTHER = range(8)


def chapter(document, kursor, openings, chunk=0, fail_at=None):
    """openings: (chapter, [(key, pause/4 ms, hold/8 ms)])."""
    out = bytes([chunk]) + (bytes([0, fail_at]) if fail_at is not None else bytes([1]))
    out += struct.pack("<H", len(document)) + document
    out += bytes([len(kursor) - 2]) + struct.pack("<%dH" % len(kursor), *kursor)
    out += bytes([len(openings) - 1])
    for poz, keys in openings:
        out += bytes([poz, len(keys)])
        for key, pause, hold in keys:
            out += bytes([key, pause, hold])
    return out


def numbered_lines(count, width=20):
    return b"".join(("Строка %d " % i).encode("cp866").ljust(width, b".") + b"\r\n"
                    for i in range(count))


HUNDRED = numbered_lines(100)
MANY = b"\r\n" * 900

ESC = b"\x1b"
KITTY_PRESS_RELEASE = ESC + b"[97u" + ESC + b"[97;1:3u" + ESC + b"[57419;5:2u" + ESC + b"[1;1:3A"

XML_FB2_HEAD = ('<?xml version="1.0" encoding="utf-8"?>\n<FictionBook xmlns="http://www.gribuser.ru/'
                'xml/fictionbook/2.0" xmlns:l="http://www.w3.org/1999/xlink">\n')
XML_SEEDS = {
    "fb2_utf8": XML_FB2_HEAD + "<description><title-info><book-title>Книга</book-title>"
    "</title-info></description>\n<body><section><title><p>Глава 1</p></title>\n<p>Текст "
    "<emphasis>с выделением</emphasis> и сноской<a l:href=\"#n1\" type=\"note\">1</a>.</p>\n"
    "<empty-line/><p>" + "Длинная строка и word. " * 20 + "</p></section></body>\n"
    "<body name=\"notes\"><section id=\"n1\"><p>Сноска.</p></section></body></FictionBook>\n",
    "xhtml_entities": '<!DOCTYPE html PUBLIC "-//W3C//DTD XHTML 1.1//EN"\n "http://www.w3.org/TR/'
    'xhtml11/DTD/xhtml11.dtd">\n<html xmlns="http://www.w3.org/1999/xhtml" xmlns:epub='
    '"http://www.idpf.org/2007/ops"><head><title>T</title></head>\n<body><!-- comment -->'
    '<p class="a b" epub:type="noteref">x &lt; y &amp;&gt;&quot;&apos; &#1046;&#x416;&#x1F600;'
    '</p>\n<p a=\'1\'\n   b = "два\nстроки\tи таб" c="&amp;&#38;&lt;&#10;&#9;"/></body></html>',
    "namespaces": '<x:a xmlns:x="urn:x" xmlns="urn:d"><b xmlns=""><c/></b><x:d></x:d ></x:a>',
    "brackets_and_tabs": "<a>] and ]] and ]>, Ё]\t\tтабы\t€ — « » … 𝄞</a>\n",
    "cdata_left_to_libxml2": "<a><![CDATA[<b>]]></a>",
}
# Read in the plain form the one-pass reader makes of them: windows-1251, and lines in CR LF.
XML_PLAIN_SEEDS = {
    "fb2_windows_1251_crlf": XML_SEEDS["fb2_utf8"].replace('encoding="utf-8"',
                                                           'encoding="windows-1251"')
    .replace("\n", "\r\n").replace("Текст ", "Текст — «ёж» … № 5 ").encode("cp1251"),
    "crlf_everywhere": '<?xml version="1.0"\r\n encoding="utf-8"?>\r\n<!-- a\r\nb -->\r\n<a\r\n'
    ' b="c\r\nd"\r\n>\r\n\r\n  \r\n x\r\n\r\nж\r\n<b/>ascii\r\n&amp;\r\n]\r\n\t\r\n</a\r\n>\r\n'.encode(),
    "lone_cr_left_to_libxml2": b"<a>line\rend</a>",
}

SEEDS = {
    "xml": {**{name: text.encode() for name, text in XML_SEEDS.items()}, **XML_PLAIN_SEEDS},
    "book": {
        "fb2_windows_1251": b"\x00" + FB2,
        "fb2_zipped": b"\x00" + zipped("kniga.fb2", FB2),
        "epub3_nav_fragments": b"\x00" + epub(),
        "epub2_ncx": b"\x00" + epub(nav_in_ncx=True),
        "epub_drm": b"\x00" + epub(encrypted="OEBPS/text/a.xhtml"),
        "text_utf8": b"\x00" + RUSSIAN_TEXT.encode(),
        "text_windows_1251": b"\x00" + RUSSIAN_TEXT.replace("# ", "").encode("cp1251"),
        "text_koi8_named_headings": b"\x03" + RUSSIAN_TEXT.replace("# ", "").replace("—", "-")
                                    .replace("«", '"').replace("»", '"').replace("…", "...")
                                    .encode("koi8-r"),
        "text_utf16": b"\x00" + "\ufeffПросто текст\r\nбез глав\r\n".encode("utf-16-le"),
        "fb2_utf8_declaring_1251_with_entities": b"\x00" + FB2.decode("cp1251")
            .replace("Текст ", "Текст&nbsp;&mdash; &laquo;").replace("<p>Глава 1</p>",
                                                                    "<p>Глава 1</p><p>Начало</p>")
            .replace('<body name="notes">', '<body name="comments"><section id="c"><p>К.</p>'
                     '</section></body><body name="notes">').encode(),
        "zip_mac_fork_and_two_fb2s": b"\x00" + zipped_members(
            [("__MACOSX/._kniga.fb2", b"\x00\x05\x16\x07\x00\x02\x00\x00Mac OS X"),
             ("kniga.fb2", FB2), ("b/drugaya.fb2", FB2)]),
        "text_cr_page_breaks": b"\x00" + RUSSIAN_TEXT.replace("# ", "\f").replace("\n", "\r")
                                .encode("cp1251", "replace"),
        "text_windows_1251_undefined_byte": b"\x00" + RUSSIAN_TEXT.replace("# ", "").encode(
            "cp1251", "replace").replace(b" ", b" \x98", 1),
        "fb2_note_marks": b"\x00" + FB2.decode("cp1251").replace(
            '<p>Глава 1</p>', '<p>Глава 1<a l:href="#n1" type="note">*</a></p>').replace(
            "Текст ", '№ 5<a l:href="#n1" type="note">1</a><a l:href="#n1">2</a> '
            '<sup><a l:href="#n1" type="note"> [3] </a></sup><a l:href="#x">не</a>').encode("cp1251"),
        "epub_note_marks_and_hidden_classes": b"\x00" + epub(styled=True),
        "html_windows_1251_pre": b"\x00" + page(
            '<meta http-equiv="Content-Type" content="text/html; charset=windows-1251">',
            HTML_CHAPTERS).encode("cp1251"),
        "html_koi8_no_meta_printed_headings": b"\x00" + page("", HTML_PRINTED_HEADINGS)
                                              .encode("koi8-r"),
        "fb2_utf8_read_in_one_pass": b"\x00" + FB2.decode("cp1251").replace(
            'encoding="windows-1251"', 'encoding="utf-8"').replace(
            "<body>", '<!-- начало -->\n<body>\n').replace(
            "Текст ", "Текст &lt;&#1046;&#x416;&gt; " + "ж" * 200 + "\n" + "q" * 120 + " ").encode(),
        "fb2_windows_1252_undefined_byte": b"\x00" + FB2.decode("cp1251").replace(
            'encoding="windows-1251"', 'encoding="windows-1252"').encode("cp1251").replace(
            b"</epigraph>", b"</epigraph>\n<p>\x81</p>", 1),
        "epub2_part_and_chapter_at_one_document": b"\x00" + epub(nav_in_ncx=True,
                                                                 part_title="Часть первая"),
        "html_utf8_naming_1251_pattern": b"\x02" + page('<meta charset="windows-1251">',
                                                       HTML_PRINTED_HEADINGS.replace(
                                                           "ГЛАВА", "Глава")).encode(),
    },
    "chapter": {
        "two_chapters": chapter(CR_LF_BOOK, [0, 57, len(CR_LF_BOOK)],
                                [(0, [(DOWN, 10, 5), (UP, 10, 5)]), (1, [(PAGE_DOWN, 10, 5)])]),
        "hundred_lines_paging": chapter(
            HUNDRED, [0, len(HUNDRED)],
            [(0, [(PAGE_DOWN, 20, 5)] * 4 + [(PAGE_UP, 20, 5)] * 4 + [(DOWN, 20, 150)])]),
        "more_rows_than_fit": chapter(MANY, [0, len(MANY)], [(0, [(PAGE_DOWN, 10, 250)])]),
        "long_lines_and_odd_bytes": chapter(LONG_LINE + ODD_BYTES, [0, 300, 0, 600],
                                            [(0, [(DOWN, 10, 5)]), (1, []), (2, [(UP, 5, 5)])],
                                            chunk=11),
        "read_error": chapter(HUNDRED, [0, 1000, len(HUNDRED)],
                              [(1, [(PAGE_DOWN, 10, 5)]), (0, [])],
                              chunk=64, fail_at=3),
        "keys_that_do_nothing": chapter(CR_LF_BOOK, [0, 0, 57],
                                        [(0, [(F1, 10, 5), (ENTER, 10, 5), (OTHER, 10, 5)]),
                                         (1, [(KEY_ESC, 10, 5), (DOWN, 10, 5)])]),
    },
    "loading": {
        "two_chapters": loading(HEAD, BOOK_OFFSETS, CR_LF_BOOK),
        "long_titles": loading(("Т" * 100 + "\r\n" + "x" * 81 + "\r\n" + "y" * 79 + "\r\n")
                               .encode("cp866"), offsets(0, 10, 20, 30), CR_LF_BOOK, chunk=13),
        "odd_titles": loading(b"a\x00hidden\r\n\r\n\x00\r\nlast\x1aafter\r\n",
                              offsets(-5, 1 << 30, 3), ODD_BYTES),
        "no_final_line_feed": loading("одна".encode("cp866"), b"\x01\x02", CR_LF_BOOK),
        "read_errors": loading(HEAD * 3, BOOK_OFFSETS * 2, CR_LF_BOOK, chunk=5, head_fails_at=3,
                               offsets_fail_at=2, size_known=False),
    },
    "decoder": {
        "kitty_keys": decoder([], flags=15, rest=KITTY_PRESS_RELEASE),
        "kitty_split": decoder([(ESC, 0, 0), (b"[", 5, 255), (b"97;", 3, 0), (b"1:3u", 1, 9)],
                               flags=15, rest=ESC + b"[27u"),
        "kitty_alternate_keys": decoder([], flags=15, rest=ESC + b"[1092:1060:97;2u" + ESC + b"[99;5u"),
        "legacy_cursor_keys": decoder([], rest=ESC + b"[A" + ESC + b"[B" + ESC + b"[5~" + ESC + b"[6~"
                                      + ESC + b"[1;5C" + ESC + b"OD" + b"\r"),
        "function_keys": decoder([], rest=ESC + b"OP" + ESC + b"[11~" + ESC + b"[[A" + ESC + b"O5P"),
        "lone_esc_then_pause": decoder([(ESC, 0, 0), (b"[A", 250, 200), (ESC, 0, 0)], rest=b"x"),
        "replies": decoder([], rest=ESC + b"[?15u" + ESC + b"[?62;22c" + ESC + b"[?0u"),
        "utf8_cyrillic": decoder([("при".encode(), 0, 0), ("в".encode()[:1], 2, 0)],
                                 rest="в".encode()[1:] + "етЁ№".encode()),
        "overlong_sequence": decoder([(ESC + b"[" + b"1;" * 70, 1, 0), (b"2" * 30, 1, 0)],
                                     rest=b"~a"),
        "controls_and_alt": decoder([], rest=b"\x00\x03\x7f\x1b\x1b[A" + ESC + b"a" + ESC + ESC),
        "bracketed_paste": decoder([(b"x" + ESC + b"[200~n]\r\n" + "стр".encode()[:3], 0, 0),
                                    ("стр".encode()[3:] + ESC + b"[2", 60, 0), (b"01", 3, 0)],
                                   rest=b"~" + ESC + b"[200~" + ESC + b"[A" + ESC + b"[201~y"),
        "paste_without_end": decoder([(ESC + b"[200~ab" + ESC + b"[20", 0, 0), (b"c", 250, 255)],
                                     rest=b"d"),
    },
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
        "skip_lines_in_rows": stream(CR_LF_BOOK, skip(10, 60) + gets(80) + skip(0, 3000) + seek(0)
                                     + skip(78, 3000)),
        "skip_long_lines_chunked": stream(LONG_LINE + b"ab\r\rcd\r\n" * 5, skip(78, 30000) + seek(1)
                                          + skip(7, 200) + read(1, 9), chunk=5),
        "skip_odd_bytes": stream(ODD_BYTES, skip(3, 30000) + seek(5) + skip(1, 12) + gets(80)),
        "skip_binary": stream(CR_LF_BOOK, skip(5, 40) + gets(80) + skip(0, 30000), binary=True),
        "skip_read_error": stream(LONG_LINE, skip(78, 30000) + CLEAR + skip(78, 30000), chunk=20,
                                  fail_at=4),
    },
    "search": {
        "cyrillic_across_blocks": search("ёЛка".encode("cp866"), 300000, [0, 262140, 299990],
                                         "ель Ёлка ёлкА\r\n".encode("cp866")),
        "stray_returns": search(b"abcd", 270000, [5, 262143, 100000, 7], b"xab\rcd\r\nabc\x00d "),
        "zero_is_blank": search(b"a b", 2000, [0, 999], b"a\x00b\r\n", piece=7),
        "whole_document": search(b"Hello", 5, [0, 5], b"hello"),
        "phrase_over_line_ends": search(
            "в  ветхой землянке".encode("cp866"), 300000, [0, 262140, 262150, 299990],
            "жили в ветхой\r\n  землянке, в ветхой землянке \r\nв\r\n\r\nветхой землянке в \u00a0"
            "\r\nветхой\nземлянке\r\n".encode("cp866")),
        "phrase_stray_returns": search(b"ab cd e", 270000, [5, 262143, 100000, 7],
                                       b"xab\r\n\rcd e ab  \r\ncd\re\r\nab\r\n\r\ncd e"),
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
        "book_text_controls": console(bytes([3, 1, 70, 5]), text(7, b"a\ab\bc", 2),
                                      text(8, b"\a\b\r\n\x00", 3)),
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
