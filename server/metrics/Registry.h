#pragma once
// The servers' metrics for an operator's monitoring, in Prometheus' text format (version 0.0.4): counters,
// gauges and histograms in labelled families, plus collectors that read values kept elsewhere when the
// metrics are scraped. Updating a metric is one relaxed atomic operation, safe from any thread; looking a
// labelled metric up takes a lock, so hot paths look theirs up once and keep the reference (it stays valid
// as long as the registry).
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace metrics {

using Labels = std::vector<std::pair<std::string, std::string>>;

class Counter {
 public:
  void Add(uint64_t n = 1) { value_.fetch_add(n, std::memory_order_relaxed); }
  uint64_t value() const { return value_.load(std::memory_order_relaxed); }

 private:
  std::atomic<uint64_t> value_{0};
};

class Gauge {
 public:
  void Set(double v) { value_.store(v, std::memory_order_relaxed); }
  void Add(double d) { value_.fetch_add(d, std::memory_order_relaxed); }
  double value() const { return value_.load(std::memory_order_relaxed); }

 private:
  std::atomic<double> value_{0};
};

class Histogram {
 public:
  // Upper bounds of the buckets, ascending; the +Inf bucket is implied.
  explicit Histogram(std::vector<double> bounds);
  void Observe(double v);
  struct Snapshot {
    std::vector<uint64_t> cumulative;  // one per bound, then +Inf (which is the count)
    double sum = 0;
  };
  Snapshot Read() const;
  const std::vector<double>& bounds() const { return bounds_; }

 private:
  std::vector<double> bounds_;
  std::unique_ptr<std::atomic<uint64_t>[]> counts_;  // per bucket, not cumulative; the last is +Inf
  std::atomic<double> sum_{0};
};

// Bucket bounds in seconds for request and pass durations: 100 us to 10 s.
std::vector<double> LatencyBuckets();

// Writes families in the text format; used by the registry and by collectors.
class Writer {
 public:
  // "counter", "gauge" or "histogram". Every sample of the family follows its header.
  void Family(const std::string& name, const std::string& help, const char* type);
  void Sample(const std::string& name, const Labels& labels, double value);
  void Sample(const std::string& name, const Labels& labels, uint64_t value);
  void Histogram(const std::string& name, const Labels& labels, const metrics::Histogram& h);
  std::string& text() { return out_; }

 private:
  void Name(const std::string& name, const Labels& labels, const std::string* le = nullptr);
  std::string out_;
};

template <class M>
class Family {
 public:
  Family(std::string name, std::string help, std::vector<std::string> labelNames, std::vector<double> bounds = {})
      : name_(std::move(name)), help_(std::move(help)), labelNames_(std::move(labelNames)), bounds_(std::move(bounds)) {}
  // The metric with these label values (one per label name, in order), made on first use.
  M& With(const std::vector<std::string>& values);
  M& operator()() { return With({}); }
  const std::string& name() const { return name_; }
  void Write(Writer& w) const;

 private:
  std::string name_, help_;
  std::vector<std::string> labelNames_;
  std::vector<double> bounds_;
  mutable std::mutex mutex_;
  std::map<std::vector<std::string>, std::unique_ptr<M>> metrics_;
};

class Registry {
 public:
  Registry() = default;
  Registry(const Registry&) = delete;
  Registry& operator=(const Registry&) = delete;
  // Names follow Prometheus' rules (counters end in _total, units are base units: _seconds, _bytes). A
  // name registered twice, or not a valid name, is a programming error: std::logic_error.
  Family<Counter>& AddCounter(const std::string& name, const std::string& help, std::vector<std::string> labels = {});
  Family<Gauge>& AddGauge(const std::string& name, const std::string& help, std::vector<std::string> labels = {});
  Family<Histogram>& AddHistogram(const std::string& name, const std::string& help, std::vector<std::string> labels,
                                  std::vector<double> bounds = LatencyBuckets());
  // Called on every scrape, on the scraping thread, to write families whose values live elsewhere. It must
  // write whole families (header, then every sample) whose names were given here.
  void AddCollector(std::vector<std::string> names, std::function<void(Writer&)> collect);
  // The standard process_* families: CPU seconds, resident memory, open and allowed files, start time.
  void AddProcessMetrics();
  // Every family, in the order registered.
  std::string Render() const;

  static bool ValidName(const std::string& name);
  static bool ValidLabelName(const std::string& name);

 private:
  void Claim(const std::string& name);
  template <class M>
  Family<M>& Add(std::vector<std::unique_ptr<Family<M>>>& list, const std::string& name, const std::string& help,
                 std::vector<std::string> labels, std::vector<double> bounds = {});
  mutable std::mutex mutex_;
  std::vector<std::string> names_;
  std::vector<std::function<void(Writer&)>> writers_;
  std::vector<std::unique_ptr<Family<Counter>>> counters_;
  std::vector<std::unique_ptr<Family<Gauge>>> gauges_;
  std::vector<std::unique_ptr<Family<Histogram>>> histograms_;
};

// The content type of Render()'s text.
inline constexpr const char* kContentType = "text/plain; version=0.0.4; charset=utf-8";

}  // namespace metrics
