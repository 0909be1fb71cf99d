// Zip archives through libzip.
#include "index/zip_archive.h"

#include <zip.h>

#include <algorithm>

namespace book {
namespace {

// No book's member is this large; an archive that claims more is damaged or hostile (a small
// archive can claim gigabytes that never come).
constexpr zip_uint64_t kMaxMemberSize = zip_uint64_t{256} << 20;
constexpr zip_uint64_t kReserveAtMost = zip_uint64_t{16} << 20;

}  // namespace

struct ZipArchive::Handle {
  zip_t* archive = nullptr;
  ~Handle() {
    if (archive) zip_discard(archive);
  }
};

std::optional<ZipArchive> ZipArchive::Open(std::string_view bytes, std::string& failure) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  if (!source) {
    failure = zip_error_strerror(&error);
    zip_error_fini(&error);
    return std::nullopt;
  }
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
  if (!archive) {
    // An archive begins with its first member and ends with the directory of them all: one that
    // begins as an archive and has no directory was cut short, as a download left unfinished is.
    failure = zip_error_code_zip(&error) == ZIP_ER_NOZIP && bytes.starts_with("PK\x03\x04")
                  ? "its directory of members, at the end, is missing: the file is cut short"
                  : zip_error_strerror(&error);
    zip_error_fini(&error);
    zip_source_free(source);
    return std::nullopt;
  }
  zip_error_fini(&error);
  auto handle = std::make_shared<Handle>();
  handle->archive = archive;
  return ZipArchive(std::move(handle));
}

std::vector<std::string> ZipArchive::Names() const {
  std::vector<std::string> names;
  const zip_int64_t count = zip_get_num_entries(handle_->archive, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    if (const char* name = zip_get_name(handle_->archive, static_cast<zip_uint64_t>(i), 0)) {
      names.emplace_back(name);
    }
  }
  return names;
}

bool ZipArchive::Has(const std::string& name) const {
  return zip_name_locate(handle_->archive, name.c_str(), 0) >= 0;
}

std::optional<std::string> ZipArchive::Read(const std::string& name, std::string& failure) const {
  const zip_int64_t index = zip_name_locate(handle_->archive, name.c_str(), 0);
  if (index < 0) {
    failure = "not in the archive";
    return std::nullopt;
  }
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat_index(handle_->archive, static_cast<zip_uint64_t>(index), 0, &stat) != 0 ||
      !(stat.valid & ZIP_STAT_SIZE)) {
    failure = zip_strerror(handle_->archive);
    return std::nullopt;
  }
  if (stat.size > kMaxMemberSize) {
    failure = "too large (" + std::to_string(stat.size) + " bytes)";
    return std::nullopt;
  }
  zip_file_t* file = zip_fopen_index(handle_->archive, static_cast<zip_uint64_t>(index), 0);
  if (!file) {
    failure = zip_strerror(handle_->archive);
    return std::nullopt;
  }
  // The size the archive claims is only a claim: read what is there, and no more than that.
  std::string bytes;
  bytes.reserve(static_cast<size_t>(std::min<zip_uint64_t>(stat.size, kReserveAtMost)));
  char piece[1 << 16];
  bool whole = true;
  for (;;) {
    const zip_int64_t got = zip_fread(file, piece, sizeof piece);
    if (got < 0) {
      failure = zip_file_strerror(file);
      whole = false;
      break;
    }
    if (got == 0) break;
    bytes.append(piece, static_cast<size_t>(got));
    if (bytes.size() > stat.size) {
      failure = "longer than the archive says";
      whole = false;
      break;
    }
  }
  if (whole && bytes.size() != stat.size) {
    failure = "shorter than the archive says";
    whole = false;
  }
  zip_fclose(file);
  if (!whole) return std::nullopt;
  return bytes;
}

}  // namespace book
