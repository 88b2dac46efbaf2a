#pragma once
// The analytics service this build talks to, set when it is built (never in the sources).

#include <optional>
#include <string>

namespace trovix {

struct AnalyticsService {
  std::string host;                    // empty: analytics is off
  std::optional<std::string> api_key;  // present whenever there is an address, maybe empty
};

AnalyticsService configured_analytics_service();

}  // namespace trovix
