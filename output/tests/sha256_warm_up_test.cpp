// Readying the digest on a thread of its own: digests made while that thread is still at it, and after
// it, are the right ones.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "output/sha256.h"
#include "output/sha256_warm_up.h"

TEST(Sha256WarmUp, DigestsMadeBesideAndAfterItAreRight) {
  const std::string abc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
  std::optional<Sha256WarmUp> warmUp;
  warmUp.emplace();
  std::vector<std::string> digests(4);
  std::vector<std::thread> beside;
  for (std::string& digest : digests) beside.emplace_back([&digest] { digest = Sha256Hex("abc"); });
  for (std::thread& t : beside) t.join();
  for (const std::string& digest : digests) EXPECT_EQ(digest, abc);
  warmUp.reset();
  EXPECT_EQ(Sha256Hex("abc"), abc);
}
