#include "core/ftext.h"
#include "core/table.h"
#include "core/table_fill.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <iterator>
#include <thread>
#include <vector>

namespace kelvora {
namespace {

struct Rec {
  int a = 7;
  double b = 1.5;
};

TEST(Table, OneBasedWithCountAndCapacity) {
  Table<Rec> t;
  EXPECT_FALSE(t.allocated());
  ASSERT_TRUE(t.allocate(3));
  EXPECT_EQ(t.capacity(), 3);
  EXPECT_EQ(t.count(), 0);
  t[1].a = 1;
  t[3].a = 3;
  t.set_count(2);
  ASSERT_TRUE(t.grow_to(43));
  EXPECT_EQ(t.capacity(), 43);
  EXPECT_EQ(t.count(), 2);
  EXPECT_EQ(t[1].a, 1);
  EXPECT_EQ(t[3].a, 3);
  EXPECT_EQ(t[43].a, 7);  // new records are the default record
  EXPECT_FALSE(t.grow_to(10));
  t.release();
  EXPECT_EQ(t.capacity(), 0);
}

// A record big enough that a table of a few tens of thousands is filled in
// parts on several threads.
struct Wide {
  double v[60] = {};
  int tag = -1;
};

// Every record 1..capacity is a copy of the default record given.
template <class T, class Same>
::testing::AssertionResult AllRecordsAre(const Table<T>& t, Same same) {
  for (int i = 1; i <= t.capacity(); ++i) {
    if (!same(t[i])) return ::testing::AssertionFailure() << "record " << i << " of " << t.capacity();
  }
  return ::testing::AssertionSuccess();
}

TEST(Table, AllocateAgainGivesOnlyDefaultRecordsWhateverWasHeld) {
  // Sizes go up, down a little (storage reused), down a lot (released) and
  // up again, small and large enough to be filled in parts; every record
  // must be the new default and the count zero each time.
  Table<Wide> t;
  int tag = 0;
  for (int n : {10, 40000, 39000, 21000, 60000, 25000, 100, 0, 30000}) {
    ++tag;
    for (int i = 1; i <= t.capacity(); ++i) t[i].tag = -7;  // leftovers of the last case
    if (t.capacity() > 0) t.set_count(t.capacity());
    Wide fill;
    fill.tag = tag;
    fill.v[59] = 0.5 * tag;
    ASSERT_TRUE(t.allocate(n, fill)) << n;
    EXPECT_TRUE(t.allocated());
    EXPECT_EQ(t.capacity(), n);
    EXPECT_EQ(t.count(), 0);
    EXPECT_TRUE(AllRecordsAre(t, [&](const Wide& w) { return w.tag == tag && w.v[59] == 0.5 * tag && w.v[0] == 0.0; }))
        << "n = " << n;
  }
  EXPECT_FALSE(t.allocate(-1));
  EXPECT_FALSE(t.allocated());
  EXPECT_EQ(t.capacity(), 0);
}

// A default of all zero bytes on fresh storage is left to the zeroed pages;
// on storage that is reused it is written like any other.
TEST(Table, AllZeroDefaultOnFreshAndOnReusedStorage) {
  Table<Wide> t;
  Wide zero;
  zero.tag = 0;
  for (int n : {30000, 29000, 5000, 40000, 39000}) {  // fresh, reused, released, fresh, reused
    for (int i = 1; i <= t.capacity(); ++i) {
      t[i].tag = -7;
      t[i].v[3] = 2.0;
    }
    ASSERT_TRUE(t.allocate(n, zero)) << n;
    EXPECT_TRUE(AllRecordsAre(t, [](const Wide& w) { return w.tag == 0 && w.v[3] == 0.0 && w.v[59] == 0.0; }))
        << "n = " << n;
  }
}

// Large storage below 2 MB is shared out of larger pieces and taken back for
// reuse: tables alive together must never share a record, and storage given
// back must come again as zero records.
TEST(Table, SharedStorageIsApartAndComesBackZero) {
  // 1 MB to 2.4 MB of doubles, with sizes met twice and a small one between;
  // then 32 KB, the smallest shared size, 64 KB, and sizes a double past a
  // step of the shared sizes (36 KB, 72 KB, 960 KB) beside ones that fill
  // their step.
  const int sizes[] = {131072, 140000, 9000, 200000, 131072, 262143, 300000, 140000,
                       4096,   4609,   4608, 8192,   9217,   9216,   122881, 122880};
  for (int round = 0; round < 3; ++round) {
    std::vector<Table<double>> t(std::size(sizes));
    for (std::size_t k = 0; k < t.size(); ++k) {
      ASSERT_TRUE(t[k].allocate(sizes[k]));
      ASSERT_TRUE(AllRecordsAre(t[k], [](double x) { return x == 0.0; })) << "round " << round << " table " << k;
      for (int i = 1; i <= sizes[k]; ++i) t[k][i] = static_cast<double>(k + 1);
    }
    for (std::size_t k = 0; k < t.size(); ++k) {
      EXPECT_TRUE(AllRecordsAre(t[k], [&](double x) { return x == static_cast<double>(k + 1); })) << "table " << k;
    }
    // Released in another order than taken.
    for (std::size_t k = t.size(); k-- > 0;) t[k].release();
  }
}

// The huge pages of a large table reach past its records; smaller tables
// made after it may be cut from that end. They must stay apart from its
// records, come zero, and outlive it: a large table released while they
// are in use gives back its own pages only.
TEST(Table, SmallTablesBesideALargeOneOutliveIt) {
  for (bool large_first : {true, false}) {
    Table<double> large;
    ASSERT_TRUE(large.allocate(290000));  // 2.2 MB: a fifth of its second huge page
    for (int i = 1; i <= large.capacity(); ++i) large[i] = -1.0;
    std::vector<Table<double>> small(6);
    for (std::size_t k = 0; k < small.size(); ++k) {
      ASSERT_TRUE(small[k].allocate(20000 + 5000 * static_cast<int>(k)));
      ASSERT_TRUE(AllRecordsAre(small[k], [](double x) { return x == 0.0; })) << "table " << k;
      for (int i = 1; i <= small[k].capacity(); ++i) small[k][i] = static_cast<double>(k);
    }
    EXPECT_TRUE(AllRecordsAre(large, [](double x) { return x == -1.0; }));
    if (large_first) large.release();
    for (std::size_t k = 0; k < small.size(); ++k) {
      EXPECT_TRUE(AllRecordsAre(small[k], [&](double x) { return x == static_cast<double>(k); })) << "table " << k;
      if (k % 2 == 0) small[k].release();
    }
    // Taken again while the large table may be gone: zero, and apart.
    for (std::size_t k = 0; k < small.size(); k += 2) {
      ASSERT_TRUE(small[k].allocate(20000 + 5000 * static_cast<int>(k)));
      ASSERT_TRUE(AllRecordsAre(small[k], [](double x) { return x == 0.0; })) << "again, table " << k;
      for (int i = 1; i <= small[k].capacity(); ++i) small[k][i] = static_cast<double>(k);
    }
    for (std::size_t k = 0; k < small.size(); ++k) {
      EXPECT_TRUE(AllRecordsAre(small[k], [&](double x) { return x == static_cast<double>(k); })) << "table " << k;
    }
    if (!large_first) {
      EXPECT_TRUE(AllRecordsAre(large, [](double x) { return x == -1.0; }));
    }
    for (Table<double>& t : small) t.release();
    large.release();
  }
}

// Records laid out by cache line: 96 bytes of values, padded to two lines.
struct alignas(64) Lines {
  double v[12] = {};
  int tag = 3;
};
static_assert(sizeof(Lines) == 128);

// Heap pages touched and handed back, so that storage taken next may come
// from the heap (which aligns to 16 bytes by itself) rather than the pool:
// the pool is told, as after a case read, so that it asks the heap again
// whatever earlier asks missed.
void WarmHeap(std::size_t bytes) {
  void* w = std::malloc(bytes);
  ASSERT_NE(w, nullptr);
  std::memset(w, 1, bytes);
  std::free(w);
  TABLE_STORAGE_HEAP_RETURNED();
}

// Every way to the storage (the heap below 32 KB, the shared pieces or the
// heap's touched pages up to 2 MB, huge pages above) starts a table of
// line-aligned records on a line, with default records, while tables of
// other sizes are alive around it; and storage asked for directly starts on
// the alignment asked for and comes zero.
TEST(Table, StorageStartsOnTheAlignmentOfItsRecords) {
  const int counts[] = {5, 300, 520, 800, 1100, 2500, 9000, 16383, 20000};  // 640 B .. 2.5 MB
  std::vector<Table<Lines>> alive;
  for (int round = 0; round < 3; ++round) {
    for (const int n : counts) {
      WarmHeap(static_cast<std::size_t>(n) * sizeof(Lines) + 4096);
      Table<Lines> t;
      ASSERT_TRUE(t.allocate(n));
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(t.begin()) % 64, 0u) << n << " records, round " << round;
      ASSERT_TRUE(AllRecordsAre(t, [](const Lines& r) { return r.tag == 3 && r.v[0] == 0.0 && r.v[11] == 0.0; }));
      for (int i = 1; i <= n; ++i) t[i].tag = n;
      ASSERT_TRUE(t.grow_to(n + 50));
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(t.begin()) % 64, 0u) << n << " records grown, round " << round;
      EXPECT_EQ(t[n].tag, n);
      EXPECT_EQ(t[n + 1].tag, 3);
      if (round == 1) alive.push_back(std::move(t));
    }
  }
  for (const std::size_t align : {std::size_t{32}, std::size_t{64}, std::size_t{128}, std::size_t{4096}}) {
    for (const std::size_t bytes : {std::size_t{4000}, std::size_t{70000}, std::size_t{100000}, std::size_t{1500000},
                                    std::size_t{2200000}}) {
      WarmHeap(bytes + align);
      auto* p = static_cast<unsigned char*>(TABLE_STORAGE_ZEROED(bytes, align));
      ASSERT_NE(p, nullptr) << bytes << " bytes on " << align;
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % align, 0u) << bytes << " bytes on " << align;
      EXPECT_TRUE(std::all_of(p, p + bytes, [](unsigned char c) { return c == 0; })) << bytes << " bytes on " << align;
      std::memset(p, 0xA5, bytes);
      TABLE_STORAGE_RELEASE(p, bytes);
    }
  }
  // An alignment that is no power of two, or beyond a page, is refused.
  EXPECT_EQ(TABLE_STORAGE_ZEROED(4096, 48), nullptr);
  EXPECT_EQ(TABLE_STORAGE_ZEROED(4096, 8192), nullptr);
}

TEST(Table, AllocateTakesAFillThatIsOneOfItsOwnRecords) {
  Table<Wide> t;
  ASSERT_TRUE(t.allocate(30000));
  t[17].tag = 99;
  ASSERT_TRUE(t.allocate(29000, t[17]));
  EXPECT_TRUE(AllRecordsAre(t, [](const Wide& w) { return w.tag == 99; }));
}

TEST(Table, LargeGrowthKeepsRecordsAndFillsTheRest) {
  Table<Wide> t;
  ASSERT_TRUE(t.allocate(20000));
  for (int i = 1; i <= 20000; ++i) t[i].tag = i;
  t.set_count(20000);
  Wide fill;
  fill.tag = 0;
  for (int cap = 20040; cap <= 22000; cap += 40) ASSERT_TRUE(t.grow_to(cap, fill));
  EXPECT_EQ(t.count(), 20000);
  for (int i = 1; i <= 22000; ++i) ASSERT_EQ(t[i].tag, i <= 20000 ? i : 0) << i;
}

// Indices from files reach the tables; a wrong one must stop the program in
// every build, never write past the records.
TEST(TableDeathTest, IndexOutsideTheRecordsStopsInEveryBuild) {
  Table<double> t;
  t.allocate(3);
  EXPECT_DEATH(t[0] = 1.0, "table index 0 outside its records 1..3");
  EXPECT_DEATH(t[4] = 1.0, "table index 4 outside its records 1..3");
  const Table<double>& c = t;
  EXPECT_DEATH((void)c[-2147483647 - 1], "outside its records 1..3");
  Table<int> empty;
  EXPECT_DEATH((void)empty[1], "table index 1 outside its records 1..0");
}

TEST(Table, RecordsThatOwnMemoryAreCopiedWhole) {
  // Records with members that own memory take the ordinary path.
  Table<std::string> t;
  ASSERT_TRUE(t.allocate(5, std::string(40, 'x')));
  ASSERT_TRUE(t.allocate(4, std::string(50, 'y')));
  EXPECT_TRUE(AllRecordsAre(t, [](const std::string& s) { return s == std::string(50, 'y'); }));
  ASSERT_TRUE(t.grow_to(9, "z"));
  EXPECT_EQ(t[4], std::string(50, 'y'));
  EXPECT_EQ(t[9], "z");
}

// Fixed tables make their records on first use; whatever touches them first
// (a read, a write, a copy, a reset) must see the default records.
TEST(FixedTable, RecordsMadeOnFirstUseAreTheDefaults) {
  FixedTable<Rec, 5000> read_first;
  EXPECT_EQ(read_first[5000].a, 7);
  const FixedTable<Rec, 5000> const_first;
  EXPECT_EQ(const_first[1].b, 1.5);

  FixedTable<Rec, 5000> used;
  used[3].a = 30;
  used.set_count(3);
  FixedTable<Rec, 5000> copy = used;
  EXPECT_EQ(copy[3].a, 30);
  EXPECT_EQ(copy.count(), 3);
  copy[3].a = 31;
  EXPECT_EQ(used[3].a, 30);  // a copy owns its records

  // A copy taken before first use, given back after the table was used,
  // brings back the defaults (a kept table restored over a used one).
  FixedTable<Rec, 5000> fresh;
  const FixedTable<Rec, 5000> kept = fresh;
  fresh[9].a = 90;
  fresh = kept;
  EXPECT_EQ(fresh[9].a, 7);

  Rec fill;
  fill.a = -1;
  FixedTable<Rec, 5000> reset_first;
  reset_first.reset(fill);
  EXPECT_EQ(reset_first[2500].a, -1);
  reset_first.reset(reset_first[1]);  // a fill that is one of its records
  EXPECT_EQ(reset_first[5000].a, -1);
}

TEST(LazyRecords, FirstUseOnSeveralThreadsMakesOneTable) {
  LazyRecords<Rec, 100000> t;
  std::vector<Rec*> seen(8, nullptr);
  std::vector<std::thread> threads;
  for (std::size_t k = 0; k < seen.size(); ++k) threads.emplace_back([&t, &seen, k] { seen[k] = &t[k]; });
  for (auto& th : threads) th.join();
  for (std::size_t k = 0; k < seen.size(); ++k) EXPECT_EQ(seen[k], t.data() + k);
  EXPECT_EQ(t[99999].a, 7);
}

TEST(FText, CutPadCompareAndTrim) {
  FText<4> t("PS01X");
  EXPECT_EQ(t.view(), "PS01");
  FText<8> u("PS01");
  EXPECT_EQ(u.view(), "PS01    ");
  EXPECT_EQ(u.trimmed(), "PS01");
  EXPECT_TRUE(u == std::string_view("PS01"));
  EXPECT_TRUE(u == std::string_view("PS01      "));
  EXPECT_FALSE(u == std::string_view("PS0"));
  EXPECT_TRUE(FText<3>().blank());
}

TEST(Logical, TestedOnBitZero) {
  EXPECT_TRUE(IS_TRUE(L_TRUE));
  EXPECT_FALSE(IS_TRUE(L_FALSE));
  EXPECT_TRUE(IS_TRUE(1));
  EXPECT_FALSE(IS_TRUE(2));
}

}  // namespace
}  // namespace kelvora

namespace kelvora {
namespace {

TEST(FText, AssignsFromEveryTextKind) {
  FText<4> t;
  t = "ab";
  EXPECT_EQ(t.view(), "ab  ");
  t = std::string("abcdef");
  EXPECT_EQ(t.view(), "abcd");
  t = std::string_view("x");
  EXPECT_EQ(t.view(), "x   ");
}

}  // namespace
}  // namespace kelvora

namespace kelvora {
namespace {

TEST(FText, ComparesWithLiteralsAndStringsEitherWay) {
  FText<4> t("ab");
  const std::string s = "ab";
  EXPECT_TRUE(t == "ab");
  EXPECT_TRUE("ab" == t);
  EXPECT_TRUE(t == s);
  EXPECT_TRUE(t != "abc");
}

}  // namespace
}  // namespace kelvora
