// Cost of reading and of writing one setting through the store, against
// reading, and atomically and durably rewriting, a file of the same size.
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "bench_util.h"
#include "core/settings_table.h"
#include "platform/settings_store.h"

namespace {

using namespace vorkii;

// Reads in 8 KiB pieces until read returns 0 or fails; a file that cannot be opened yields an
// empty string.
std::string ReadWhole(const std::filesystem::path& p) {
  const int fd = ::open(p.c_str(), O_RDONLY);
  std::string out;
  char buf[8192];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  return out;
}

// The reference durable write: write a sibling .tmp file, fsync it, rename it over the target,
// then fsync the folder so that the rename itself is on disk.
void RewriteAtomically(const std::filesystem::path& p, const std::string& content) {
  const std::string temp = p.string() + ".tmp";
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (::write(fd, content.data(), content.size()) < 0) std::abort();
  ::fsync(fd);
  ::close(fd);
  ::rename(temp.c_str(), p.c_str());
  const int dirFd = ::open(p.parent_path().c_str(), O_RDONLY | O_DIRECTORY);
  ::fsync(dirFd);
  ::close(dirFd);
}

// A store holding every value a connection writes.
void Fill(platform::SettingsStore& store) {
  // Only values with a connection default are written, each through the one setter that matches
  // the type the variant holds.
  for (const core::StoredValue& v : core::StoredValues()) {
    if (!v.atConnection) continue;
    const core::SettingValue& d = v.atConnection->value;
    if (auto i = std::get_if<std::int32_t>(&d)) store.writeInteger(v.name, *i);
    if (auto b = std::get_if<bool>(&d)) store.writeBool(v.name, *b);
    if (auto f = std::get_if<double>(&d)) store.writeFloat(v.name, *f);
  }
}

}  // namespace

int main() {
  const auto dir = bench::MakeTempDir();
  const auto file = dir / "VORKIIASCOM.toml";
  platform::SettingsStore store(file);
  Fill(store);
  // The reference reads and rewrites use this exact content, so both sides handle the same number
  // of bytes.
  const std::string content = ReadWhole(file);
  std::printf("settings file: %zu values, %zu bytes\n", core::StoredValues().size(), content.size());

  // Writing to a volatile keeps the compiler from dropping the timed reads.
  volatile double sink = 0;
  const double readNs = bench::NsPerOp(20000, [&](int) { sink = sink + store.readFloat("V_Guidage_AD"); });
  volatile std::size_t bytes = 0;
  const double refReadNs = bench::NsPerOp(20000, [&](int) { bytes = bytes + ReadWhole(file).size(); });
  bench::PrintRatio("read one setting", readNs, "read a file of the same size", refReadNs);

  // Each pass writes a different value (i * 0.001), so every write changes the setting.
  const double writeNs = bench::NsPerOp(200, [&](int i) { store.writeFloat("LastAlpha", i * 0.001); }, 3);
  const auto copy = dir / "copy.toml";
  const double refWriteNs = bench::NsPerOp(200, [&](int) { RewriteAtomically(copy, content); }, 3);
  bench::PrintRatio("write one changed setting", writeNs, "atomic rewrite of the same size", refWriteNs);

  // The same false is written on every pass; it is timed against the same atomic rewrite as a
  // changing write.
  const double sameNs = bench::NsPerOp(20000, [&](int) { store.writeBool("TelescopeZenithOuest", false); });
  bench::PrintRatio("write an unchanged setting", sameNs, "atomic rewrite of the same size", refWriteNs);

  std::filesystem::remove_all(dir);
  return 0;
}
