// The files of an image in whichever form a dump wrote it: IMAGE, IMAGE.zst, or pieces IMAGE.000, IMAGE.001, ...
#pragma once

#include <string>
#include <vector>

enum class ImageFormKind { Plain, Compressed, Split };  // Compressed: a .zst, or its pieces

struct ImageFiles {
  ImageFormKind kind = ImageFormKind::Plain;
  std::vector<std::string> files;  // in order
};

// Finds the files of the image named `path`: a piece's name (`path` IMAGE.000 or IMAGE.zst.000, any piece)
// stands for all the pieces of its set; else the file itself (compressed when its name ends in .zst), else
// `path`.zst, else the pieces `path`.000, `path`.001, ... up to the first missing number (numbered in as
// many digits as the first piece found: `path`.0000, ... for a set of more than 1000), else the pieces
// of a compressed image `path`.zst.000, ... False with a message when there is none of these.
bool FindImageFiles(const std::string& path, ImageFiles& found, std::string& error);
