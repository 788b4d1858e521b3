// Bytes put onto the end and the front of a vector on huge pages come out in order, across growth of its
// storage, as a rescue gathers runs forward and backward.
#include "output/huge_page_memory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Put {
  bool front;
  std::size_t bytes;
};

TEST(HugePageBytes, AppendAndPrependKeepTheBytesInOrderAcrossGrowth) {
  struct Case {
    const char* name;
    std::size_t reserved;
    std::vector<Put> puts;
  };
  const std::vector<Case> cases = {
      {"appends into empty storage", 0, {{false, 1}, {false, 3}, {false, 4096}, {false, 70000}}},
      {"prepends into empty storage", 0, {{true, 512}, {true, 512}, {true, 65536}}},
      {"both ways, reserved room", 1 << 20, {{false, 512}, {true, 1024}, {false, 65536}, {true, 7}}},
      {"beyond the reserved room", 1000, {{false, 999}, {true, 2}, {false, 5000}}},
      {"a huge page's worth and more", 0, {{false, huge_pages::kHugePageBytes}, {true, 3}, {false, 5}}},
      {"nothing put", 0, {{false, 0}, {true, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    huge_pages::Bytes v;
    v.reserve(c.reserved);
    std::string want;
    unsigned char next = 1;
    for (const Put& put : c.puts) {
      std::vector<std::uint8_t> bytes(put.bytes);
      for (auto& b : bytes) b = next++;
      const std::string text(bytes.begin(), bytes.end());
      if (put.front) {
        huge_pages::Prepend(v, bytes.data(), bytes.size());
        want.insert(0, text);
      } else {
        huge_pages::Append(v, bytes.data(), bytes.size());
        want += text;
      }
      ASSERT_EQ(std::string(v.begin(), v.end()), want);
    }
  }
}

}  // namespace
