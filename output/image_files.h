// Reading an image back in whichever form a dump wrote it: IMAGE, IMAGE.zst, or pieces IMAGE.000, IMAGE.001, ...
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

enum class ImageFormKind { Plain, Compressed, Split };  // Compressed: a .zst, or its pieces

struct ImageFiles {
  ImageFormKind kind = ImageFormKind::Plain;
  std::vector<std::string> files;  // in order
};

// Finds the files of the image named `path`: the file itself (compressed when its name ends in .zst), else
// `path`.zst, else the pieces `path`.000, `path`.001, ... up to the first missing number, else the pieces
// of a compressed image `path`.zst.000, ... False with a message when there is none of these.
bool FindImageFiles(const std::string& path, ImageFiles& found, std::string& error);

// Passes the image's bytes to `out` in order, in chunks, decompressing a .zst on the way: one pass, no
// temporary copy. Each file's cached pages are dropped before it is read, so the bytes come from the medium.
// Only regular files and block devices are read. False with a message on a read error, a corrupt or
// truncated zstd stream, or when `out` refuses (then `error` stays empty).
bool StreamImage(const ImageFiles& image, const std::function<bool(const std::uint8_t*, std::size_t)>& out,
                 std::string& error);
