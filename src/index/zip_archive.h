// A zip archive read from memory (libzip): the container of EPUBs and of zipped FB2s.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace book {

class ZipArchive {
 public:
  // Gives nothing, and the reason, for bytes that are no zip archive. The bytes must outlive it.
  static std::optional<ZipArchive> Open(std::string_view bytes, std::string& failure);

  std::vector<std::string> Names() const;
  bool Has(const std::string& name) const;
  // The member's bytes; nothing, and the reason, when it is missing, damaged or too large.
  std::optional<std::string> Read(const std::string& name, std::string& failure) const;

 private:
  struct Handle;
  explicit ZipArchive(std::shared_ptr<Handle> handle) : handle_(std::move(handle)) {}
  std::shared_ptr<Handle> handle_;
};

}  // namespace book
