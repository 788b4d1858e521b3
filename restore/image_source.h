// ImageSource: the bytes of an image in order, whatever form it is stored in; the restore engine reads it
// once to write it, and once more only to rewrite a range that did not read back right.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

class ImageSource {
 public:
  virtual ~ImageSource() = default;
  // Reads up to `length` of the next bytes into `buffer`: the bytes read, 0 at the end, -1 with the reason in
  // Error().
  virtual long long Read(void* buffer, std::size_t length) = 0;
  virtual std::string Error() const = 0;
};

// Opens the image from its first byte; null with the reason in `why`.
using ImageOpener = std::function<std::unique_ptr<ImageSource>(std::string& why)>;
