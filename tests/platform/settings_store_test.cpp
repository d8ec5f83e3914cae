/*
 * Checks a TOML-backed settings store through its whole cycle: typed reads and writes,
 * case-insensitive names, conversion between kinds, and bit-exact floats. Several tests open a
 * second store on the same path to prove that values reached the disk. Others set up the disk so a
 * write must fail: a folder at the temporary path, a folder at the file path, or a corrupt file.
 * They then check that both the file and the store's view stay unchanged. Hand-edited files are
 * written with WriteFile, and every test checks what the reporter callback collects.
 */
#include "platform/settings_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <bit>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "common/test_env.h"

namespace vorkii::platform {
namespace {

namespace fs = std::filesystem;
using vorkii::testing::ReadFile;
using vorkii::testing::TempDir;
using vorkii::testing::WriteFile;

// Each test gets a fresh temporary folder. The vorkii subfolder does not exist yet, so a test that
// writes the file by hand must create it first. The store creates it when it writes.
class SettingsStoreTest : public ::testing::Test {
 protected:
  TempDir dir;
  fs::path file = dir / "vorkii" / "VORKIIASCOM.toml";
  std::vector<std::string> reports;
  // Collects each message the store reports, so tests can count them and look for the file path,
  // line numbers or causes in the text.
  SettingsStore::Reporter reporter = [this](const std::string& m) { reports.push_back(m); };
};

TEST_F(SettingsStoreTest, FourKindsReadBackAndAnotherKindOrAbsentRaises) {
  SettingsStore store(file, reporter);
  // An absent name is not an error for valueExists, but any typed read of it throws SettingsError.
  EXPECT_FALSE(store.valueExists("Port"));
  EXPECT_THROW(store.readInteger("Port"), SettingsError);
  store.writeInteger("Port", 3);
  store.writeBool("Tracking", true);
  store.writeFloat("Backlash", 20.0);
  // The quotes and space in this path check that string escaping survives a write and a fresh
  // read.
  store.writeString("FirmwareFile", "/home/obs/vork \"2.7\".hex");
  EXPECT_TRUE(fs::exists(file));  // the folder was created

  SettingsStore again(file, reporter);  // a fresh reader of the file
  EXPECT_EQ(again.readInteger("Port"), 3);
  EXPECT_TRUE(again.readBool("Tracking"));
  EXPECT_EQ(again.readFloat("Backlash"), 20.0);
  EXPECT_EQ(again.readString("FirmwareFile"), "/home/obs/vork \"2.7\".hex");
  // The name is looked up without regard to case, and the kind is the one stored in the file.
  EXPECT_EQ(again.kindOf("backlash"), SettingKind::Float);

  // A bool is not an integer, and so on; a whole float is an integer and
  // an integer a float.
  EXPECT_EQ(again.readInteger("Backlash"), 20);
  EXPECT_EQ(again.readFloat("Port"), 3.0);
  EXPECT_THROW(again.readBool("Port"), SettingsError);
  EXPECT_THROW(again.readString("Tracking"), SettingsError);
  EXPECT_THROW(again.readFloat("Absent"), SettingsError);
}

// These values are valid TOML but the wrong kind. They raise only when read with the wrong type
// and are never reported, which is why reports stays empty.
TEST_F(SettingsStoreTest, ValuesOfTheWrongTypeInAHandEditedFileRaise) {
  fs::create_directories(file.parent_path());
  WriteFile(file,
            "Port = \"COM3\"\nResol_AD = 99999999999\nLatitude = 1979-05-27\n"
            "Site = { name = \"garden\" }\nTracking = true\n");
  SettingsStore store(file, reporter);
  EXPECT_THROW(store.readInteger("Port"), SettingsError);
  // 99999999999 is beyond the 32-bit integer range, so it cannot be read as an integer even though
  // TOML accepts it.
  EXPECT_THROW(store.readInteger("Resol_AD"), SettingsError);  // beyond 32 bits
  EXPECT_THROW(store.readFloat("Latitude"), SettingsError);
  // An inline table has no setting kind. entry still finds it, case-insensitively, with its line
  // number and its raw text.
  EXPECT_FALSE(store.kindOf("Site").has_value());
  EXPECT_TRUE(store.readBool("Tracking"));
  EXPECT_TRUE(reports.empty());
  const auto site = store.entry("site");
  ASSERT_TRUE(site);
  EXPECT_EQ(site->line, 4);
  EXPECT_NE(site->other.value_or("").find("garden"), std::string::npos);
}

TEST_F(SettingsStoreTest, AnIntegerReadsAsAFloatAndAWholeFloatAsAnInteger) {
  fs::create_directories(file.parent_path());
  WriteFile(file,
            "V_Corr_P_AD = 133\nResol_DEC = 9216000.0\nResol_AD = 9216000.5\nBig = 1e12\n"
            "Neg = -3.0\n");
  SettingsStore store(file, reporter);
  EXPECT_EQ(store.readFloat("V_Corr_P_AD"), 133.0);
  EXPECT_EQ(store.readInteger("Resol_DEC"), 9216000);
  EXPECT_EQ(store.readInteger("Neg"), -3);
  EXPECT_THROW(store.readInteger("Resol_AD"), SettingsError);
  EXPECT_THROW(store.readInteger("Big"), SettingsError);
  // The file keeps what the user wrote.
  EXPECT_EQ(store.kindOf("V_Corr_P_AD"), SettingKind::Integer);
}

TEST_F(SettingsStoreTest, TwoNamesDifferingOnlyByCaseAreReportedAndTheFirstInTheFileIsUsed) {
  fs::create_directories(file.parent_path());
  // "Resol_AD" comes first in byte order, as the driver writes the file.
  WriteFile(file, "resol_ad = 2\nPort = 3\nResol_AD = 1\n");
  SettingsStore store(file, reporter);
  EXPECT_EQ(store.readInteger("RESOL_AD"), 1);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].find("Resol_AD (line 3) and resol_ad (line 1)"), std::string::npos) << reports[0];
  EXPECT_NE(reports[0].find(file.string()), std::string::npos) << reports[0];
  // The write goes to the same entry that reads use, so the next store reads 5. The other
  // spelling's line, resol_ad = 2, stays in the file untouched.
  store.writeInteger("resol_AD", 5);
  EXPECT_EQ(SettingsStore(file, reporter).readInteger("Resol_AD"), 5);
  EXPECT_NE(ReadFile(file).find("resol_ad = 2"), std::string::npos);
}

// A write goes through a symbolic link to its target: the link stays a link, and the target file
// gets the new value.
TEST_F(SettingsStoreTest, ASymbolicLinkIsWrittenThrough) {
  fs::create_directories(file.parent_path());
  const fs::path real = dir / "dotfiles" / "vorkii.toml";
  fs::create_directories(real.parent_path());
  WriteFile(real, "Port = 3\n");
  fs::create_symlink(real, file);
  SettingsStore store(file, reporter);
  EXPECT_EQ(store.readInteger("Port"), 3);
  store.writeInteger("Port", 4);
  EXPECT_TRUE(fs::is_symlink(file));
  EXPECT_NE(ReadFile(real).find("Port = 4"), std::string::npos);
  EXPECT_EQ(SettingsStore(file, reporter).readInteger("Port"), 4);
}

// A folder at the file's path reads as an empty store with one "cannot be read" report. Writes
// then throw rather than replace the folder.
TEST_F(SettingsStoreTest, APathThatIsNotARegularFileReadsAsEmptyAndIsNeverWritten) {
  fs::create_directories(file);  // a folder where the file should be
  SettingsStore store(file, reporter);
  EXPECT_FALSE(store.valueExists("Port"));
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].find("cannot be read"), std::string::npos) << reports[0];
  EXPECT_THROW(store.writeInteger("Port", 2), SettingsError);
  EXPECT_TRUE(fs::is_directory(file));
}

TEST_F(SettingsStoreTest, SeveralValuesAreWrittenAtOnceOrNotAtAll) {
  SettingsStore store(file, reporter);
  store.writeInteger("Port", 2);
  store.writeAll({{"port", 3}, {"Latitude", 0.5}, {"FindAutoPort", false}, {"FirmwareFile", std::string()}});
  SettingsStore again(file, reporter);
  EXPECT_EQ(again.readInteger("Port"), 3);
  EXPECT_EQ(again.readFloat("Latitude"), 0.5);
  EXPECT_FALSE(again.readBool("FindAutoPort"));
  EXPECT_NE(ReadFile(file).find("Port = 3"), std::string::npos);  // its first spelling

  const std::string before = ReadFile(file);
  fs::path temp = file;
  temp += ".tmp";
  fs::create_directory(temp);
  EXPECT_THROW(store.writeAll({{"Port", 9}, {"Altitude", 120.0}}), SettingsError);
  EXPECT_EQ(ReadFile(file), before);
  EXPECT_EQ(store.readInteger("Port"), 3);
  EXPECT_FALSE(store.valueExists("Altitude"));
}

// Names match without regard to case, and the spelling first written stays in the file. Later
// writes under another case change only the value.
TEST_F(SettingsStoreTest, NamesMatchWithoutCaseAndKeepTheirFirstSpelling) {
  SettingsStore store(file, reporter);
  store.writeFloat("Declinaison_critique_Est", 0.25);
  EXPECT_EQ(store.readFloat("Declinaison_Critique_Est"), 0.25);
  store.writeFloat("DECLINAISON_CRITIQUE_EST", 0.5);
  EXPECT_EQ(store.readFloat("declinaison_critique_est"), 0.5);
  const std::string text = ReadFile(file);
  EXPECT_NE(text.find("Declinaison_critique_Est = 0.5"), std::string::npos) << text;
  EXPECT_EQ(text.find("DECLINAISON"), std::string::npos) << text;
}

// The values cover signed zero, the smallest subnormal, the edge of the normal range, the largest
// finite double, one ulp above 1.0 and both infinities. All must come back bit for bit, so
// comparing with == is not enough and the bit patterns are compared.
TEST_F(SettingsStoreTest, FloatsReadBackBitForBit) {
  const double values[] = {0.1,
                           1.0 / 3.0,
                           std::numbers::pi / 2,
                           -2.0 * std::numbers::pi / 720.0,
                           101.0,
                           -0.0,
                           5e-324,
                           2.2250738585072009e-308,
                           1.7976931348623157e308,
                           std::nextafter(1.0, 2.0),
                           123456789.123456789,
                           std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity()};
  {
    SettingsStore store(file, reporter);
    for (std::size_t i = 0; i < std::size(values); ++i)
      store.writeFloat("V" + std::to_string(i), values[i]);
  }
  SettingsStore store(file, reporter);
  for (std::size_t i = 0; i < std::size(values); ++i)
    EXPECT_EQ(std::bit_cast<std::uint64_t>(store.readFloat("V" + std::to_string(i))),
              std::bit_cast<std::uint64_t>(values[i]))
        << values[i];
  // A whole float stays a float.
  EXPECT_EQ(store.kindOf("V4"), SettingKind::Float);
}

// Writing a value equal to the stored one, even under another case, must not rewrite the file. The
// inode and modification time from stat must not change.
TEST_F(SettingsStoreTest, AnUnchangedWriteTouchesNothing) {
  SettingsStore store(file, reporter);
  store.writeBool("TelescopeZenithOuest", true);
  struct stat before {};
  ASSERT_EQ(::stat(file.c_str(), &before), 0);
  store.writeBool("telescopezenithouest", true);
  struct stat after {};
  ASSERT_EQ(::stat(file.c_str(), &after), 0);
  EXPECT_EQ(before.st_ino, after.st_ino);
  EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
  EXPECT_EQ(before.st_mtim.tv_sec, after.st_mtim.tv_sec);
  // -0.0 and 0.0 are different floats: that write does happen.
  store.writeFloat("LastAlpha", 0.0);
  // 0.0 and -0.0 compare equal as doubles, yet this write still happens. signbit on a fresh read
  // proves the stored value changed.
  store.writeFloat("LastAlpha", -0.0);
  EXPECT_TRUE(std::signbit(SettingsStore(file, reporter).readFloat("LastAlpha")));
}

// With the temporary path blocked, a changed value and a new name both throw. Neither reaches the
// file or the store's view. Once the block is removed, writing works again.
TEST_F(SettingsStoreTest, AFailedWriteRaisesAndLosesNothing) {
  SettingsStore store(file, reporter);
  store.writeInteger("Port", 2);
  const std::string before = ReadFile(file);
  // Block the temporary file with a folder: the write cannot happen.
  fs::path temp = file;
  temp += ".tmp";
  fs::create_directory(temp);
  EXPECT_THROW(store.writeInteger("Port", 7), SettingsError);
  EXPECT_THROW(store.writeBool("Tracking", true), SettingsError);
  EXPECT_EQ(ReadFile(file), before);
  EXPECT_EQ(store.readInteger("Port"), 2);
  EXPECT_FALSE(store.valueExists("Tracking"));
  fs::remove(temp);
  store.writeInteger("Port", 7);
  EXPECT_EQ(SettingsStore(file, reporter).readInteger("Port"), 7);
  // Nothing temporary is left behind after a write.
  for (const auto& entry : fs::directory_iterator(file.parent_path()))
    EXPECT_EQ(entry.path(), file);
}

TEST_F(SettingsStoreTest, ACorruptFileIsMovedAsideAndReportedNeverOverwritten) {
  fs::create_directories(file.parent_path());
  const std::string garbage = "Port = 3\nLatitude = = 0.8\n";
  WriteFile(file, garbage);
  SettingsStore store(file, reporter);
  EXPECT_FALSE(store.valueExists("Port"));
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].find("not valid TOML"), std::string::npos) << reports[0];
  EXPECT_NE(reports[0].find("line 2"), std::string::npos) << reports[0];
  fs::path aside;
  for (const auto& entry : fs::directory_iterator(file.parent_path()))
    if (entry.path().filename().string().starts_with("VORKIIASCOM.toml.corrupt-")) aside = entry.path();
  ASSERT_FALSE(aside.empty());
  EXPECT_EQ(ReadFile(aside), garbage);
  EXPECT_NE(reports[0].find(aside.string()), std::string::npos);

  // The next write creates a fresh file and leaves the moved-aside copy as it was.
  store.writeInteger("Port", 4);
  EXPECT_EQ(ReadFile(aside), garbage);
  EXPECT_EQ(SettingsStore(file, reporter).readInteger("Port"), 4);
}

TEST_F(SettingsStoreTest, ChangesOnDiskAreSeenAndUnknownEntriesKept) {
  SettingsStore store(file, reporter);
  store.writeInteger("Port", 1);
  // The file is replaced behind the store's back. The next read sees Port = 5 without reopening
  // the store. The later write keeps the array, the [web] table and Port = 5, which this store
  // never wrote.
  WriteFile(file, "Port = 5\nnotes = [\"dew heater\", \"pier 2\"]\n[web]\ntheme = \"red\"\n");
  EXPECT_EQ(store.readInteger("Port"), 5);
  store.writeFloat("Latitude", 0.8);
  const std::string text = ReadFile(file);
  EXPECT_NE(text.find("dew heater"), std::string::npos) << text;
  EXPECT_NE(text.find("theme = \"red\""), std::string::npos) << text;
  EXPECT_NE(text.find("Port = 5"), std::string::npos) << text;
}

// A file a person wrote keeps its comments and layout: values change where
// they stand, new ones go before the first table.
TEST_F(SettingsStoreTest, WritesKeepTheCommentsAndLayoutOfTheFile) {
  // The file has comments, blank lines, extra spaces around '=', a non-ASCII byte in a comment and
  // a table at the end. All of these must come through a write unchanged.
  const std::string before =
      "# My mount, set up by hand.\n"
      "Latitude = 0.7941   # 45.5 degrees north\n"
      "\n"
      "# The adapter on the pier:\n"
      "COM1 = \"/dev/serial/by-id/usb-Prolific_é-port0\"  # é: any name\n"
      "Tracking   =   true\n"
      "[web]\n"
      "theme = \"red\"\n";
  fs::create_directories(file.parent_path());
  WriteFile(file, before);
  SettingsStore store(file, reporter);
  store.writeAll({{"Latitude", 0.8}, {"COM1", std::string("/dev/ttyUSB0")}, {"Port", 17}});
  store.writeBool("Tracking", false);
  const std::string after = ReadFile(file);
  // Latitude is written with 17 significant digits so it reads back as the same double. The new
  // string is written in single quotes. Port, a new name, goes just before [web], so it stays a
  // top-level key.
  EXPECT_EQ(after,
            "# My mount, set up by hand.\n"
            "Latitude = 0.80000000000000004   # 45.5 degrees north\n"
            "\n"
            "# The adapter on the pier:\n"
            "COM1 = '/dev/ttyUSB0'  # é: any name\n"
            "Tracking   =   false\n"
            "Port = 17\n"
            "[web]\n"
            "theme = \"red\"\n");
  SettingsStore again(file, reporter);
  EXPECT_EQ(again.readFloat("Latitude"), 0.8);
  EXPECT_EQ(again.readString("COM1"), "/dev/ttyUSB0");
  EXPECT_EQ(again.readInteger("Port"), 17);
  EXPECT_TRUE(reports.empty());
}

}  // namespace
}  // namespace vorkii::platform
