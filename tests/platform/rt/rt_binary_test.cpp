// Binary records: the failures a damaged file or a wrong reading order produce.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/rt/rt.h"

namespace rt = kelvora::rt;
namespace fs = std::filesystem;

namespace {

fs::path temp_file(const char* name) {
  return fs::temp_directory_path() / (std::string("rt_bin_") + std::to_string(::getpid()) + "_" + name);
}

TEST(RtBinary, RecordsGuardTheirLengths) {
  const auto p = temp_file("records.bin");
  {
    rt::BinaryWriter w(p);
    w.begin_record();
    w.put_i32(1);
    w.put_i32(2);
    w.end_record();
    w.begin_record();
    w.put_f64(3.0);
    w.end_record();
    ASSERT_EQ(0, w.close());
  }
  rt::BinaryReader r(p);
  std::int32_t i = 0;
  double x = 0;
  ASSERT_EQ(0, r.begin_record());
  ASSERT_EQ(0, r.get_i32(i));
  EXPECT_EQ(1, i);
  // The rest of a record is skipped by its end.
  ASSERT_EQ(0, r.end_record());
  ASSERT_EQ(0, r.begin_record());
  // Reading past the end of a record is an error, not the next record's bytes.
  EXPECT_EQ(0, r.get_i32(i));
  EXPECT_EQ(0, r.get_i32(i));
  EXPECT_EQ(rt::IOSTAT_BAD_RECORD, r.get_f64(x));
  ASSERT_EQ(0, r.end_record());
  EXPECT_TRUE(r.at_end());
  EXPECT_EQ(rt::IOSTAT_END, r.begin_record());
  fs::remove(p);
}

TEST(RtBinary, DamagedFilesAreErrors) {
  const auto p = temp_file("damaged.bin");
  // Leading marker 8, only 4 bytes of data, no trailing marker.
  {
    std::ofstream out(p, std::ios::binary);
    const unsigned char bytes[] = {8, 0, 0, 0, 1, 0, 0, 0};
    out.write(reinterpret_cast<const char*>(bytes), sizeof bytes);
  }
  {
    rt::BinaryReader r(p);
    ASSERT_EQ(0, r.begin_record());
    std::int32_t i = 0;
    EXPECT_EQ(0, r.get_i32(i));
    double x = 0;
    EXPECT_EQ(rt::IOSTAT_BAD_RECORD, r.get_f64(x));  // truncated inside the record
    EXPECT_EQ(rt::IOSTAT_BAD_RECORD, r.end_record());
  }
  // Markers that disagree.
  {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    const unsigned char bytes[] = {4, 0, 0, 0, 1, 0, 0, 0, 5, 0, 0, 0};
    out.write(reinterpret_cast<const char*>(bytes), sizeof bytes);
  }
  {
    rt::BinaryReader r(p);
    ASSERT_EQ(0, r.begin_record());
    EXPECT_EQ(rt::IOSTAT_BAD_RECORD, r.end_record());
  }
  // A value cut short by the end of a stream.
  {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write("\x01\x02", 2);
  }
  {
    rt::BinaryReader r(p);
    std::int32_t i = 0;
    EXPECT_EQ(rt::IOSTAT_BAD_RECORD, r.get_i32(i));
  }
  fs::remove(p);
  rt::BinaryReader missing(p);
  EXPECT_FALSE(missing.ok());
  std::int32_t i = 0;
  EXPECT_EQ(rt::IOSTAT_NOT_OPEN, missing.get_i32(i));
}

TEST(RtBinary, WriterMisuseIsReported) {
  const auto p = temp_file("misuse.bin");
  {
    rt::BinaryWriter w(p);
    w.end_record();  // no record open
    EXPECT_FALSE(w.ok());
    EXPECT_EQ(rt::IOSTAT_BAD_RECORD, w.close());
  }
  {
    rt::BinaryWriter w(p);
    w.begin_record();
    w.put_text("abc", 2);  // cut to its length
    // Left open: still written at close, with an error status.
    EXPECT_EQ(rt::IOSTAT_BAD_RECORD, w.close());
  }
  {
    rt::BinaryReader r(p);
    ASSERT_EQ(0, r.begin_record());
    std::string s;
    EXPECT_EQ(0, r.get_text(s, 2));
    EXPECT_EQ("ab", s);
    EXPECT_EQ(0, r.end_record());
  }
  rt::BinaryWriter bad(fs::temp_directory_path() / "no_such_dir_rt" / "x.bin");
  EXPECT_FALSE(bad.ok());
  bad.put_i32(1);
  EXPECT_NE(0, bad.close());
  fs::remove(p);
}

}  // namespace
