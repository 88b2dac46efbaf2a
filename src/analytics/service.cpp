/*
 * Hands out the address and key fixed at build time; without an address the key stays absent.
 */
#include "analytics/service.h"

#include "analytics/service_settings.h"

namespace trovix {

AnalyticsService configured_analytics_service() {
  AnalyticsService service;
  service.host = build::kAnalyticsHost;
  if (!service.host.empty()) service.api_key = std::string(build::kAnalyticsKey);
  return service;
}

}  // namespace trovix
