// Zip archives through libzip.
#include "index/zip_archive.h"

#include <zip.h>

namespace book {
namespace {

// No book's member is this large; an archive that claims more is damaged or hostile.
constexpr zip_uint64_t kMaxMemberSize = zip_uint64_t{1} << 31;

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
    failure = zip_error_strerror(&error);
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
  std::string bytes(stat.size, '\0');
  zip_uint64_t done = 0;
  while (done < stat.size) {
    const zip_int64_t got = zip_fread(file, bytes.data() + done, stat.size - done);
    if (got <= 0) break;
    done += static_cast<zip_uint64_t>(got);
  }
  // Past the size it claims there must be nothing: the data's check decides whether it is whole.
  char extra;
  const bool whole = done == stat.size && zip_fread(file, &extra, 1) == 0;
  if (!whole) failure = zip_file_strerror(file);
  zip_fclose(file);
  if (!whole) return std::nullopt;
  return bytes;
}

}  // namespace book
