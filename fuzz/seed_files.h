#pragma once
// The seeders' output: each call writes the next numbered seed file ("seed0.ext", "seed1.ext",
// ...) into the corpus folder.
#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

class SeedFiles {
 public:
  SeedFiles(std::string dir, std::string extension) : dir_(std::move(dir)), extension_(std::move(extension)) {}

  // The path of the next seed, counted as written.
  std::string next() { return dir_ + "/seed" + std::to_string(n_++) + extension_; }

  void operator()(std::string_view bytes) {
    std::ofstream(next(), std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  void operator()(const std::vector<std::uint8_t>& bytes) {
    (*this)(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  }

 private:
  std::string dir_;
  std::string extension_;
  int n_ = 0;
};
