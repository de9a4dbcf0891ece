// Little-endian binary streams and unformatted sequential records in the
// layout gfortran writes: each record is framed by its length in bytes as a
// 4-byte integer before and after it.

#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "platform/rt/rt.h"
#include "platform/rt/rt_internal.h"
#include "platform/rt/safe_file.h"

namespace kelvora::rt {

namespace {

template <typename T>
void to_little(const T& v, unsigned char* out) {
  std::memcpy(out, &v, sizeof(T));
  if constexpr (std::endian::native == std::endian::big) {
    for (std::size_t i = 0; i < sizeof(T) / 2; ++i) std::swap(out[i], out[sizeof(T) - 1 - i]);
  }
}

template <typename T>
T from_little(const unsigned char* in) {
  unsigned char b[sizeof(T)];
  std::memcpy(b, in, sizeof(T));
  if constexpr (std::endian::native == std::endian::big) {
    for (std::size_t i = 0; i < sizeof(T) / 2; ++i) std::swap(b[i], b[sizeof(T) - 1 - i]);
  }
  T v;
  std::memcpy(&v, b, sizeof(T));
  return v;
}

constexpr std::size_t MAX_RECORD = static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max());

}  // namespace

// ------------------------------------------------------------------ writer

struct BinaryWriter::Impl {
  std::FILE* f = nullptr;
  bool failed = false;
  bool misuse = false;
  bool in_record = false;
  std::vector<unsigned char> record;  // the open record, written at its end

  void put(const void* p, std::size_t n) {
    if (f == nullptr) {
      failed = true;
      return;
    }
    if (in_record) {
      const auto* b = static_cast<const unsigned char*>(p);
      record.insert(record.end(), b, b + n);
    } else if (n > 0 && std::fwrite(p, 1, n, f) != n) {
      failed = true;
    }
  }
  void flush_record() {
    in_record = false;
    if (record.size() > MAX_RECORD) {
      // Larger records would need subrecords, which nothing here writes.
      failed = true;
      record.clear();
      return;
    }
    unsigned char marker[4];
    to_little(static_cast<std::int32_t>(record.size()), marker);
    put(marker, 4);
    put(record.data(), record.size());
    put(marker, 4);
    record.clear();
  }
};

BinaryWriter::BinaryWriter(const std::filesystem::path& path) : impl_(new Impl) {
  std::string why;
  impl_->f = SAFE_FOPEN(path, SafeOpen::TRUNCATE, 0666, "wb", why);
}

BinaryWriter::~BinaryWriter() {
  close();
  delete impl_;
}

bool BinaryWriter::ok() const { return impl_->f != nullptr && !impl_->failed && !impl_->misuse; }

void BinaryWriter::put_i32(std::int32_t v) {
  unsigned char b[4];
  to_little(v, b);
  impl_->put(b, 4);
}

void BinaryWriter::put_f64(double v) {
  unsigned char b[8];
  to_little(v, b);
  impl_->put(b, 8);
}

void BinaryWriter::put_f32(float v) {
  unsigned char b[4];
  to_little(v, b);
  impl_->put(b, 4);
}

void BinaryWriter::put_text(std::string_view s, std::size_t len) {
  std::string t(s.substr(0, std::min(s.size(), len)));
  t.resize(len, ' ');
  impl_->put(t.data(), t.size());
}

void BinaryWriter::begin_record() {
  if (impl_->in_record) {
    impl_->misuse = true;  // records do not nest: finish the open one first
    impl_->flush_record();
  }
  impl_->in_record = true;
  impl_->record.clear();
}

void BinaryWriter::end_record() {
  if (!impl_->in_record) {
    impl_->misuse = true;
    return;
  }
  impl_->flush_record();
}

int BinaryWriter::close() {
  if (impl_->f == nullptr) return impl_->failed ? IOSTAT_IO_ERROR : IOSTAT_OK;
  if (impl_->in_record) {
    // A record left open is still written, but the caller hears about it.
    impl_->misuse = true;
    impl_->flush_record();
  }
  if (std::fclose(impl_->f) != 0) impl_->failed = true;
  impl_->f = nullptr;
  if (impl_->failed) return IOSTAT_IO_ERROR;
  return impl_->misuse ? IOSTAT_BAD_RECORD : IOSTAT_OK;
}

// ------------------------------------------------------------------ reader

struct BinaryReader::Impl {
  std::FILE* f = nullptr;
  bool failed = false;
  bool in_record = false;
  std::int64_t left = 0;     // bytes left in the open record
  std::int32_t length = 0;   // its leading marker

  // Reads exactly n bytes: IOSTAT_END when nothing is left, an error when
  // only part of them is there or the open record is shorter.
  int get(void* p, std::size_t n) {
    if (f == nullptr) return IOSTAT_NOT_OPEN;
    if (in_record && static_cast<std::int64_t>(n) > left) return IOSTAT_BAD_RECORD;
    const std::size_t got = std::fread(p, 1, n, f);
    if (got == n) {
      if (in_record) left -= static_cast<std::int64_t>(n);
      return IOSTAT_OK;
    }
    if (std::ferror(f)) {
      failed = true;
      return IOSTAT_IO_ERROR;
    }
    return got == 0 && !in_record ? IOSTAT_END : IOSTAT_BAD_RECORD;
  }
};

BinaryReader::BinaryReader(const std::filesystem::path& path) : impl_(new Impl) {
  // Only a regular file: a named pipe would hold the read for ever.
  std::string why;
  impl_->f = SAFE_FOPEN_READ(path, "rb", why);
  detail::NOTE_OPEN_REFUSAL(why.empty() ? std::string() : path.string() + ": " + why);
}

BinaryReader::~BinaryReader() {
  if (impl_->f != nullptr) std::fclose(impl_->f);
  delete impl_;
}

bool BinaryReader::ok() const { return impl_->f != nullptr && !impl_->failed; }

bool BinaryReader::at_end() const {
  if (impl_->f == nullptr) return true;
  const int c = std::fgetc(impl_->f);
  if (c == EOF) return true;
  std::ungetc(c, impl_->f);
  return false;
}

int BinaryReader::get_i32(std::int32_t& v) {
  unsigned char b[4];
  const int st = impl_->get(b, 4);
  if (st == IOSTAT_OK) v = from_little<std::int32_t>(b);
  return st;
}

int BinaryReader::get_f64(double& v) {
  unsigned char b[8];
  const int st = impl_->get(b, 8);
  if (st == IOSTAT_OK) v = from_little<double>(b);
  return st;
}

int BinaryReader::get_f32(float& v) {
  unsigned char b[4];
  const int st = impl_->get(b, 4);
  if (st == IOSTAT_OK) v = from_little<float>(b);
  return st;
}

int BinaryReader::get_text(std::string& s, std::size_t len) {
  std::string t(len, ' ');
  const int st = len == 0 ? IOSTAT_OK : impl_->get(t.data(), len);
  if (st == IOSTAT_OK) s = std::move(t);
  return st;
}

int BinaryReader::begin_record() {
  if (impl_->in_record) {
    const int st = end_record();
    if (st != IOSTAT_OK) return st;
  }
  unsigned char b[4];
  const int st = impl_->get(b, 4);
  if (st != IOSTAT_OK) return st;
  const auto len = from_little<std::int32_t>(b);
  // A negative length marks a subrecord of a record over 2 GB: not used here.
  if (len < 0) return IOSTAT_BAD_RECORD;
  impl_->in_record = true;
  impl_->length = len;
  impl_->left = len;
  return IOSTAT_OK;
}

int BinaryReader::end_record() {
  if (!impl_->in_record) return IOSTAT_BAD_RECORD;
  impl_->in_record = false;
  if (impl_->left > 0 && std::fseek(impl_->f, static_cast<long>(impl_->left), SEEK_CUR) != 0) return IOSTAT_BAD_RECORD;
  impl_->left = 0;
  unsigned char b[4];
  const int st = impl_->get(b, 4);
  if (st != IOSTAT_OK) return IOSTAT_BAD_RECORD;
  return from_little<std::int32_t>(b) == impl_->length ? IOSTAT_OK : IOSTAT_BAD_RECORD;
}

}  // namespace kelvora::rt
