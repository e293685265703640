/*
 * Keeps request and relay counts in memory and renders them as Prometheus text. Request counters
 * and latencies live in maps behind one mutex, which the scrape also holds while it walks them.
 * The four relay totals are atomics added to without that lock, so a scrape that lands in the
 * middle of a push may show its rows before its bytes.
 */
#include "site/site_metrics.hpp"

#include <sstream>

namespace velun::site {

void SiteMetrics::request(std::string_view route, int status, std::chrono::nanoseconds took) {
  const double seconds = std::chrono::duration<double>(took).count();
  std::lock_guard lock(mutex_);
  ++requests_[{std::string(route), status}];
  Latency& latency = latency_[std::string(route)];
  // Buckets are cumulative, as `le` demands: 0.03 s is over 0.025, so it raises 0.05 and each
  // larger bound. A request of 12 s raises none of them and shows only in +Inf, which text()
  // prints from `count`.
  for (size_t index = 0; index < kBuckets.size(); ++index) {
    if (seconds <= kBuckets[index]) ++latency.buckets[index];
  }
  ++latency.count;
  latency.sum += seconds;
}

void SiteMetrics::pushed(size_t rows, size_t blobBytes) {
  pushedRows_ += rows;
  pushedBytes_ += blobBytes;
}

void SiteMetrics::pulled(size_t rows, size_t blobBytes) {
  pulledRows_ += rows;
  pulledBytes_ += blobBytes;
}

std::string SiteMetrics::text() const {
  std::ostringstream out;
  out << "# HELP velunor_site_requests_total Requests answered, by service and status.\n"
         "# TYPE velunor_site_requests_total counter\n";
  std::lock_guard lock(mutex_);
  for (const auto& [key, count] : requests_) {
    out << "velunor_site_requests_total{route=\"" << key.first << "\",status=\"" << key.second << "\"} " << count << "\n";
  }
  out << "# HELP velunor_site_request_seconds Time to answer a request, by service.\n"
         "# TYPE velunor_site_request_seconds histogram\n";
  for (const auto& [route, latency] : latency_) {
    for (size_t index = 0; index < kBuckets.size(); ++index) {
      out << "velunor_site_request_seconds_bucket{route=\"" << route << "\",le=\"" << kBuckets[index] << "\"} "
          << latency.buckets[index] << "\n";
    }
    out << "velunor_site_request_seconds_bucket{route=\"" << route << "\",le=\"+Inf\"} " << latency.count << "\n"
        << "velunor_site_request_seconds_sum{route=\"" << route << "\"} " << latency.sum << "\n"
        << "velunor_site_request_seconds_count{route=\"" << route << "\"} " << latency.count << "\n";
  }
  // Pointers, because an atomic cannot be copied into the table; each one is loaded as its line is
  // written.
  const std::pair<const char*, const std::atomic<uint64_t>*> totals[] = {
      {"velunor_relay_pushed_rows_total", &pushedRows_},
      {"velunor_relay_pushed_blob_bytes_total", &pushedBytes_},
      {"velunor_relay_pulled_rows_total", &pulledRows_},
      {"velunor_relay_pulled_blob_bytes_total", &pulledBytes_},
  };
  for (const auto& [name, value] : totals) {
    out << "# TYPE " << name << " counter\n" << name << " " << value->load() << "\n";
  }
  return out.str();
}

}  // namespace velun::site
