// The rate objects and collections that the telescope object hands out:
// axis rates (with their enumeration), and the tracking rates.
#pragma once

#include <memory>
#include <vector>

namespace vorkii::driver {

class AutomationError;

// A range of axis rates, degrees per second.
struct TRate {
  double fMinimum = 0;
  double fMaximum = 0;
  double Minimum() const { return fMinimum; }
  double Maximum() const { return fMaximum; }
  void SetMinimum(double v) { fMinimum = v; }
  void SetMaximum(double v) { fMaximum = v; }
};

// The rates of one axis, shared by all clients.
class TAxisRates {
 public:
  explicit TAxisRates(int axis, std::vector<std::shared_ptr<TRate>> rates = {});
  int Count() const { return static_cast<int>(rates_.size()); }
  // Rate number `index`, counted from 1; raises InvalidValue outside 1..Count.
  std::shared_ptr<TRate> Item(int index) const;
  // Resets the cursor; the collection is its own enumerator.
  TAxisRates& _NewEnum();
  // Up to `celt` rates from the cursor; true (S_OK) when `celt` came.
  bool Next(int celt, std::vector<std::shared_ptr<TRate>>& out);
  // Moves the cursor on; false (S_FALSE) when that passes the last element,
  // which then stays the cursor.
  bool Skip(int n);
  void Reset();
  std::unique_ptr<TAxisRates> Clone() const;  // an empty collection
  int axis() const { return fAxe; }
  const std::vector<std::shared_ptr<TRate>>& rates() const { return rates_; }

 private:
  int fIndex = 0;
  int fAxe;
  std::vector<std::shared_ptr<TRate>> rates_;
};

// A fresh enumerator over the rates of an axis.
class TRateEnum {
 public:
  explicit TRateEnum(const TAxisRates& rates) : rates_(rates), fCount(rates.Count()) {}
  bool MoveNext();
  std::shared_ptr<TRate> Current() const;
  void Reset() { fIndex = 0; }

 private:
  const TAxisRates& rates_;
  int fCount;
  int fIndex = 0;
};

// The tracking rates offered: sidereal, lunar, King (solar is accepted by
// TrackingRate but not listed).
class TTrackingRatesCol {
 public:
  int Count() const;
  int Item(int index) const;  // 1 sidereal (0), 2 lunar (1), 3 solar (2), else King (3)
  TTrackingRatesCol& _NewEnum();
  bool Next(int celt, std::vector<int>& out);
  bool Skip(int n);
  void Reset() { fIndex = 0; }
  std::vector<int> All() const;

 private:
  int fIndex = 0;
  int fCount = 4;
};

}  // namespace vorkii::driver
