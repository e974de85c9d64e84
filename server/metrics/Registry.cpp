/*
 * Keeps metrics in labelled families and turns them into Prometheus text on demand. Registering
 * claims a name and appends a writer callback, and Render runs the callbacks in that order into
 * one Writer. Values are updated with relaxed atomics and no lock; the registry's mutex guards
 * registration and rendering, and each family's mutex guards its map of label values. Render holds
 * the registry's lock while callbacks run, so a collector must not register with or render the
 * same registry, or it deadlocks.
 */
#include "metrics/Registry.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <stdexcept>

namespace metrics {

namespace {

// Infinities and NaN are handled first because to_chars spells them differently from the format.
// Other values get the shortest text that reads back as the same double: 0.001 stays 0.001, but
// 0.0001 becomes 1e-04. The longest such text fits in the buffer.
std::string FormatDouble(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

// HELP text escapes backslash and newline; label values also the double quote.
std::string Escape(const std::string& s, bool quote) {
  std::string out;
  out.reserve(s.size());
  // A single pass over the source, so a backslash added for one character is not escaped again.
  for (char c : s) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '\n')
      out += "\\n";
    else if (quote && c == '"')
      out += "\\\"";
    else
      out += c;
  }
  return out;
}

// Pairs by position and does not check lengths; With has already refused a value list of the wrong
// size.
Labels Zip(const std::vector<std::string>& names, const std::vector<std::string>& values) {
  Labels l;
  for (size_t i = 0; i < names.size(); ++i) l.emplace_back(names[i], values[i]);
  return l;
}

}  // namespace

Histogram::Histogram(std::vector<double> bounds) : bounds_(std::move(bounds)) {
  // is_sorted lets equal neighbours through, so adjacent_find refuses them: 1, 1, 2 passes the
  // first test and fails the second. An empty list is allowed and leaves just the +Inf bucket.
  if (!std::is_sorted(bounds_.begin(), bounds_.end()) ||
      std::adjacent_find(bounds_.begin(), bounds_.end()) != bounds_.end())
    throw std::logic_error("histogram bounds must ascend");
  counts_ = std::make_unique<std::atomic<uint64_t>[]>(bounds_.size() + 1);
  for (size_t i = 0; i <= bounds_.size(); ++i) counts_[i] = 0;
}

// A bound belongs to its own bucket: with bounds 0.1 and 0.5, the value 0.1 goes to slot 0, 0.3 to
// slot 1 and 0.7 to slot 2, which is +Inf.
void Histogram::Observe(double v) {
  size_t i = 0;
  while (i < bounds_.size() && v > bounds_[i]) ++i;
  counts_[i].fetch_add(1, std::memory_order_relaxed);
  sum_.fetch_add(v, std::memory_order_relaxed);
}

// Turns slot counts into running totals: 2, 0, 3 becomes 2, 2, 5. An Observe running meanwhile may
// show in a bucket and not yet in the sum, but the count is the last total, so it agrees with the
// buckets.
Histogram::Snapshot Histogram::Read() const {
  Snapshot s;
  uint64_t total = 0;
  for (size_t i = 0; i <= bounds_.size(); ++i) {
    total += counts_[i].load(std::memory_order_relaxed);
    s.cumulative.push_back(total);
  }
  s.sum = sum_.load(std::memory_order_relaxed);
  return s;
}

std::vector<double> LatencyBuckets() {
  return {0.0001, 0.00025, 0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1, 2.5, 5, 10};
}

void Writer::Family(const std::string& name, const std::string& help, const char* type) {
  out_ += "# HELP " + name + " " + Escape(help, false) + "\n# TYPE " + name + " " + type + "\n";
}

// A null le means the sample is not a bucket, and with no labels either the braces are left out.
// Label names are written as given; only their values are escaped.
void Writer::Name(const std::string& name, const Labels& labels, const std::string* le) {
  out_ += name;
  if (labels.empty() && !le) return;
  out_ += '{';
  bool first = true;
  for (const auto& [k, v] : labels) {
    if (!first) out_ += ',';
    first = false;
    out_ += k + "=\"" + Escape(v, true) + "\"";
  }
  if (le) out_ += std::string(first ? "" : ",") + "le=\"" + *le + "\"";
  out_ += '}';
}

void Writer::Sample(const std::string& name, const Labels& labels, double value) {
  Name(name, labels);
  out_ += " " + FormatDouble(value) + "\n";
}

// Whole numbers have their own overload because a double is exact only up to 2^53. A plain int
// argument would be ambiguous between the two, so callers cast.
void Writer::Sample(const std::string& name, const Labels& labels, uint64_t value) {
  Name(name, labels);
  out_ += " " + std::to_string(value) + "\n";
}

// Reads the histogram once, so the bucket, sum and count lines come from the same Snapshot.
void Writer::Histogram(const std::string& name, const Labels& labels, const metrics::Histogram& h) {
  auto s = h.Read();
  const auto& bounds = h.bounds();
  for (size_t i = 0; i <= bounds.size(); ++i) {
    std::string le = i < bounds.size() ? FormatDouble(bounds[i]) : "+Inf";
    Name(name + "_bucket", labels, &le);
    out_ += " " + std::to_string(s.cumulative[i]) + "\n";
  }
  Sample(name + "_sum", labels, s.sum);
  Sample(name + "_count", labels, s.cumulative.back());
}

// Metrics are held by pointer and are not removed, so the returned reference survives later
// insertions and can be updated without this lock.
template <class M>
M& Family<M>::With(const std::vector<std::string>& values) {
  if (values.size() != labelNames_.size())
    throw std::logic_error(name_ + ": " + std::to_string(labelNames_.size()) + " label values expected");
  std::lock_guard lock(mutex_);
  // Indexing inserts a null pointer for new values, which is how first use is recognised below.
  auto& slot = metrics_[values];
  if (!slot) {
    if constexpr (std::is_same_v<M, Histogram>)
      slot = std::make_unique<M>(bounds_);
    else
      slot = std::make_unique<M>();
  }
  return *slot;
}

// Samples come out sorted by label values, the map's order, so it is steady between scrapes. A
// family with no metrics yet writes its header alone. The lock is held throughout, which delays
// With but not updates to metrics already looked up.
template <class M>
void Family<M>::Write(Writer& w) const {
  constexpr const char* type = std::is_same_v<M, Counter> ? "counter" : std::is_same_v<M, Gauge> ? "gauge" : "histogram";
  w.Family(name_, help_, type);
  std::lock_guard lock(mutex_);
  for (const auto& [values, m] : metrics_) {
    Labels labels = Zip(labelNames_, values);
    if constexpr (std::is_same_v<M, Histogram>)
      w.Histogram(name_, labels, *m);
    else
      w.Sample(name_, labels, m->value());
  }
}

// The member bodies are in this source file, so other files link against these instances; another
// metric type needs its own line here.
template class Family<Counter>;
template class Family<Gauge>;
template class Family<Histogram>;

// Digits are accepted except in first place: http_2xx passes, 2xx does not.
bool Registry::ValidName(const std::string& name) {
  if (name.empty()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':';
    if (!alpha && !(i > 0 && c >= '0' && c <= '9')) return false;
  }
  return true;
}

// rfind from position 0 tests the prefix only, so a__b passes and __a does not. The name le is
// kept for the label that histogram buckets add.
bool Registry::ValidLabelName(const std::string& name) {
  return ValidName(name) && name.find(':') == std::string::npos && name.rfind("__", 0) != 0 && name != "le";
}

// The caller must hold mutex_. The name is recorded only after both checks pass.
void Registry::Claim(const std::string& name) {
  if (!ValidName(name)) throw std::logic_error("not a metric name: " + name);
  // A histogram's series and a family named like them would clash too; names are checked whole only.
  if (std::find(names_.begin(), names_.end(), name) != names_.end())
    throw std::logic_error("metric registered twice: " + name);
  names_.push_back(name);
}

template <class M>
Family<M>& Registry::Add(std::vector<std::unique_ptr<Family<M>>>& list, const std::string& name,
                         const std::string& help, std::vector<std::string> labels, std::vector<double> bounds) {
  Claim(name);
  for (const auto& l : labels)
    if (!ValidLabelName(l)) throw std::logic_error("not a label name: " + l);
  list.push_back(std::make_unique<Family<M>>(name, help, std::move(labels), std::move(bounds)));
  // The callback keeps this raw pointer. It stays good when the list grows, since only the owning
  // pointers move and not the family.
  auto* f = list.back().get();
  writers_.push_back([f](Writer& w) { f->Write(w); });
  return *f;
}

Family<Counter>& Registry::AddCounter(const std::string& name, const std::string& help, std::vector<std::string> labels) {
  std::lock_guard lock(mutex_);
  // The length is tested first because size() - 6 is unsigned and would wrap round for a shorter
  // name.
  if (name.size() < 6 || name.compare(name.size() - 6, 6, "_total") != 0)
    throw std::logic_error("a counter's name ends in _total: " + name);
  return Add(counters_, name, help, std::move(labels));
}

Family<Gauge>& Registry::AddGauge(const std::string& name, const std::string& help, std::vector<std::string> labels) {
  std::lock_guard lock(mutex_);
  return Add(gauges_, name, help, std::move(labels));
}

Family<Histogram>& Registry::AddHistogram(const std::string& name, const std::string& help,
                                          std::vector<std::string> labels, std::vector<double> bounds) {
  std::lock_guard lock(mutex_);
  // Without this, bad bounds would surface only at the first With, far from the mistake.
  Histogram check(bounds);  // throws on bounds that do not ascend, before the name is taken
  return Add(histograms_, name, help, std::move(labels), std::move(bounds));
}

// The names serve only to detect clashes; what collect writes is not compared with them. A
// collector cannot be removed, so whatever it refers to must last as long as Render may be called.
void Registry::AddCollector(std::vector<std::string> names, std::function<void(Writer&)> collect) {
  std::lock_guard lock(mutex_);
  for (const auto& n : names) Claim(n);
  writers_.push_back(std::move(collect));
}

void Registry::AddProcessMetrics() {
  // Taken once, when this is called, and captured by value, so each scrape reports the same time.
  const double start =
      std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  AddCollector({"process_cpu_seconds_total", "process_resident_memory_bytes", "process_open_fds",
                "process_max_fds", "process_start_time_seconds"},
               [start](Writer& w) {
                 rusage u{};
                 getrusage(RUSAGE_SELF, &u);
                 // Seconds and microseconds are added separately: 1 s 600000 us user and 2 s
                 // 700000 us system give 3 + 1.3 = 4.3.
                 double cpu = double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
                              double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
                 w.Family("process_cpu_seconds_total", "User and system CPU time spent in seconds.", "counter");
                 w.Sample("process_cpu_seconds_total", {}, cpu);
                 long pages = 0, resident = 0;
                 // The second field is the resident size in pages, so 256 pages of 4096 bytes are
                 // reported as 1048576. If the file cannot be read the result is 0.
                 if (FILE* f = std::fopen("/proc/self/statm", "r")) {
                   if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
                   std::fclose(f);
                 }
                 w.Family("process_resident_memory_bytes", "Resident memory size in bytes.", "gauge");
                 w.Sample("process_resident_memory_bytes", {}, uint64_t(resident) * uint64_t(sysconf(_SC_PAGESIZE)));
                 uint64_t fds = 0;
                 std::error_code ec;
                 // The error_code forms do not throw on a filesystem error, so an unreadable
                 // directory ends the count instead of failing the scrape.
                 for (std::filesystem::directory_iterator it("/proc/self/fd", ec), end; !ec && it != end;
                      it.increment(ec))
                   ++fds;
                 // The test also keeps a count of zero from wrapping round.
                 if (fds > 0) --fds;  // the directory being read
                 w.Family("process_open_fds", "Number of open file descriptors.", "gauge");
                 w.Sample("process_open_fds", {}, fds);
                 rlimit files{};
                 getrlimit(RLIMIT_NOFILE, &files);
                 w.Family("process_max_fds", "Maximum number of open file descriptors.", "gauge");
                 // This is the soft limit, the one the process runs into when opening files.
                 w.Sample("process_max_fds", {}, double(files.rlim_cur));
                 w.Family("process_start_time_seconds", "Start time of the process since unix epoch in seconds.",
                          "gauge");
                 w.Sample("process_start_time_seconds", {}, start);
               });
}

// Registration and other renders wait until this one is done. The text is moved out of the local
// Writer, which saves copying it.
std::string Registry::Render() const {
  Writer w;
  std::lock_guard lock(mutex_);
  for (const auto& write : writers_) write(w);
  return std::move(w.text());
}

}  // namespace metrics
