// The report's name for the form an image was written in.
#include "output/form_name.h"

std::string FormName(bool holes, bool compressed, bool pieces) {
  std::string name;
  const auto add = [&name](const char* word) { name += (name.empty() ? "" : "+") + std::string(word); };
  // A compressed stream's holes are the stream's, not the image's: it is "compressed".
  if (compressed) add("compressed");
  else if (holes) add("sparse");
  if (pieces) add("split");
  return name.empty() ? "raw" : name;
}
