/*
 * Exercises the rate collections through counts, indexing, a cursor shared by Next, Skip and
 * Reset, and a separate TRateEnum walker. TAxisRates holds the rates given to it.
 * TTrackingRatesCol holds the four values 0 to 3.
 */
#include "driver/rate_collections.h"

#include <gtest/gtest.h>

#include "driver/automation_error.h"

namespace vorkii::driver {
namespace {

TEST(RateCollections, AxisRatesEnumerateAndRejectIndicesOutsideTheCollection) {
  std::vector<std::shared_ptr<TRate>> rates;
  // Minimum equals maximum, so each rate is a single speed and either bound identifies it.
  for (double v : {0.1, 0.5, 2.0}) rates.push_back(std::make_shared<TRate>(TRate{v, v}));
  TAxisRates r(0, rates);
  EXPECT_EQ(r.Count(), 3);
  EXPECT_EQ(r.Item(1)->Minimum(), 0.1);
  EXPECT_EQ(r.Item(3)->Maximum(), 2.0);
  // Item is 1-based, so valid indices run from 1 to Count.
  for (int bad : {0, 4, -1}) EXPECT_THROW(r.Item(bad), AutomationError);
  std::vector<std::shared_ptr<TRate>> got;
  // _NewEnum shares r's cursor, so the following r.Next resumes at the third element. A short Next
  // still appends what remains, which is why got ends at size 3.
  EXPECT_TRUE(r._NewEnum().Next(2, got));
  EXPECT_FALSE(r.Next(2, got));  // only one left
  EXPECT_EQ(got.size(), 3u);
  r.Reset();
  EXPECT_FALSE(r.Skip(5));  // past the end: stays on the last element
  got.clear();
  EXPECT_TRUE(r.Next(1, got));
  EXPECT_EQ(got[0]->Minimum(), 2.0);
  // A clone of these rates comes back empty.
  EXPECT_EQ(r.Clone()->Count(), 0);
  // The walker keeps its own position: r's cursor is at the end, yet it still visits all three
  // rates.
  TRateEnum e(r);
  int n = 0;
  while (e.MoveNext()) EXPECT_EQ(e.Current()->Minimum(), rates[static_cast<std::size_t>(n++)]->Minimum());
  EXPECT_EQ(n, 3);
  // Given no rates, the collection is empty.
  EXPECT_EQ(TAxisRates(2).Count(), 0);
}

TEST(RateCollections, TrackingRatesAreSiderealLunarSolarKing) {
  TTrackingRatesCol t;
  EXPECT_EQ(t.Count(), 4);
  EXPECT_EQ(t.All(), (std::vector<int>{0, 1, 2, 3}));
  std::vector<int> one;
  t._NewEnum();
  // Each Next(1, one) appends one value, so four calls collect all four and a fifth finds nothing.
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(t.Next(1, one));
  EXPECT_FALSE(t.Next(1, one));
  EXPECT_EQ(one, (std::vector<int>{0, 1, 2, 3}));
  t.Reset();
  EXPECT_TRUE(t.Skip(4));  // exactly to the end is accepted here
  EXPECT_FALSE(t.Skip(1));
}

}  // namespace
}  // namespace vorkii::driver
