/*
 * Implements the axis-rate collection with its own cursor, a separate enumerator over it, and the
 * tracking-rate collection. TAxisRates keeps its rates and a 0-based cursor shared by _NewEnum,
 * Next, Skip and Reset. TRateEnum holds a reference to a TAxisRates, so that collection must
 * outlive it. TTrackingRatesCol computes its four items rather than storing them.
 */
#include "driver/rate_collections.h"

#include <algorithm>
#include <cstdio>

#include "driver/automation_error.h"
#include "support/trace_log.h"
#include "support/trace_pane.h"

namespace vorkii::driver {

namespace {
// Formats at most two integers into 64 characters; snprintf cuts anything longer.
std::string Printf(const char* pattern, int a, int b = 0) {
  char buf[64];
  std::snprintf(buf, sizeof buf, pattern, a, b);
  return buf;
}
}  // namespace

TAxisRates::TAxisRates(int axis, std::vector<std::shared_ptr<TRate>> rates) : fAxe(axis), rates_(std::move(rates)) {}

std::shared_ptr<TRate> TAxisRates::Item(int index) const {
  if (index < 1 || index > Count())
    throw AutomationError(kInvalidValue, "Index " + std::to_string(index) + " outside 1.." + std::to_string(Count()));
  return rates_[static_cast<std::size_t>(index - 1)];
}

TAxisRates& TAxisRates::_NewEnum() {
  fIndex = 0;
  return *this;
}

// The cursor is 0-based while Item counts from 1. With three rates and the cursor at 2, Next(2)
// appends one rate, leaves the cursor at 3 and returns false.
bool TAxisRates::Next(int celt, std::vector<std::shared_ptr<TRate>>& out) {
  int fetched = 0;
  while (fetched < celt && fIndex < Count()) {
    out.push_back(Item(fIndex + 1));
    ++fIndex;
    ++fetched;
  }
  return fetched == celt;
}

bool TAxisRates::Skip(int n) {
  fIndex += n;
  // With three rates, Skip(5) from 0 puts the cursor at 2 and returns false; an empty collection
  // clamps the cursor to 0.
  if (fIndex > Count() - 1) {
    fIndex = std::max(Count() - 1, 0);
    return false;
  }
  return true;
}

void TAxisRates::Reset() {
  support::TraceToWindow(Printf("Reset Axe=%d", fAxe));
  fIndex = 0;
}

std::unique_ptr<TAxisRates> TAxisRates::Clone() const {
  support::LogEnter("Clone");
  auto copy = std::make_unique<TAxisRates>(fAxe);
  support::LogExit("Clone");
  return copy;
}

bool TRateEnum::MoveNext() {
  if (fIndex >= fCount) return false;
  // Advances before Current reads, so after the first MoveNext Current returns Item(1). After
  // fCount moves it returns false.
  ++fIndex;
  return true;
}

std::shared_ptr<TRate> TRateEnum::Current() const { return rates_.Item(fIndex); }

int TTrackingRatesCol::Count() const {
  support::TraceToWindow(Printf("Get TrackingRates count=%d", fCount));
  return fCount;
}

int TTrackingRatesCol::Item(int index) const {
  // Index 4, the last of fCount's four, maps to 3, so All yields 0, 1, 2, 3.
  const int rate = index >= 1 && index <= 3 ? index - 1 : 3;
  support::TraceToWindow(Printf("Get TrackingRates index %d=%d", index, rate));
  return rate;
}

TTrackingRatesCol& TTrackingRatesCol::_NewEnum() {
  fIndex = 0;
  return *this;
}

bool TTrackingRatesCol::Next(int celt, std::vector<int>& out) {
  int fetched = 0;
  while (fetched < celt && fIndex < fCount) {
    out.push_back(Item(fIndex + 1));
    ++fIndex;
    ++fetched;
  }
  return fetched == celt;
}

bool TTrackingRatesCol::Skip(int n) {
  fIndex += n;
  // From 0, Skip(4) lands on 4 and returns true. Skip(5) passes 4, so the cursor is set to 3 and
  // it returns false.
  if (fIndex > fCount) {
    fIndex = fCount - 1;
    return false;
  }
  return true;
}

std::vector<int> TTrackingRatesCol::All() const {
  std::vector<int> out;
  for (int i = 1; i <= fCount; ++i) out.push_back(Item(i));
  return out;
}

}  // namespace vorkii::driver
