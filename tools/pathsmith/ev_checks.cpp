/*
 * Turns the vehicle's objections to the command-line charges into usage errors, before any
 * routing, and words the error for a route that leaves the car stranded. checked_charge_params
 * checks each charge option the user gave, then builds the charging parameters from the vehicle.
 * stranded_error reads the stranded leg, its arrival charge and the reserve, then adds the text
 * for the reason and a hint about what to change.
 */
#include "ev_checks.h"

#include <optional>
#include <string>

#include <fmt/format.h>

#include "voltaro_routing/ev/charging.h"
#include "voltaro_routing/ev/leg_router.h"
#include "voltaro_routing/output/format.h"

namespace pathsmith {
namespace {

namespace vr = voltaro_routing;
namespace fmtn = voltaro_routing::format;

// Throws only when the option was given and the vehicle reported a problem with its value. An
// option that is absent, or a value the vehicle accepts, returns without effect.
void check_option(const char* option, std::optional<double> kwh, const std::optional<std::string>& problem) {
  if (!kwh || !problem) return;
  throw UsageError(fmt::format("{}: invalid value '{}': expected {}", option, fmtn::shortest(*kwh), *problem));
}

// Why no stop could keep the stranded leg above the reserve.
std::string reason_text(vr::StrandReason reason, const vr::EvChargeParams& params) {
  // Each StrandReason has a case. The empty string after the switch is reached only for a value
  // outside them.
  switch (reason) {
    case vr::StrandReason::no_reachable_station:
      return "no reachable charging station";
    case vr::StrandReason::too_many_stops:
      return fmt::format("it needs more than {} charge stops", params.max_charge_stops);
    case vr::StrandReason::repairs_failed:
      return "repairs failed: no other station along the leg could be reached";
    // The budget is plan_step_factor times --max-steps, so the message names the factor rather
    // than a step count.
    case vr::StrandReason::search_budget:
      return fmt::format("the route searches used up their budget of {} times --max-steps",
                         vr::LegRouter::plan_step_factor);
  }
  return {};
}

// What the driver can change.
const char* hint(vr::StrandReason reason) {
  // Only a used-up search budget is helped by the step limit. Every other reason is about the
  // charge carried.
  if (reason == vr::StrandReason::search_budget) return "Raise --max-steps.";
  return "Start with more charge (--initial-charge) or keep a smaller reserve (--min-charge).";
}

}  // namespace

vr::EvChargeParams checked_charge_params(const RouteOptions& options, const vr::EvConfig& vehicle) {
  // The vehicle is asked about a charge only when the option was given, so an absent option never
  // throws.
  check_option("--initial-charge", options.initial_charge,
               options.initial_charge ? vehicle.initial_charge_problem(*options.initial_charge) : std::nullopt);
  check_option("--min-charge", options.min_charge,
               options.min_charge ? vehicle.reserve_problem(*options.min_charge) : std::nullopt);
  // Absent options are passed on as absent to charge_params.
  return vr::charge_params(vehicle, options.initial_charge, options.min_charge);
}

vr::Error stranded_error(const vr::EvRouteResult& route, const vr::EvChargeParams& params) {
  // Dereferences route.stranded, so callers must pass a stranded route. legs.at throws if the
  // stranded index lies outside the legs.
  const vr::StrandedLeg& stranded = *route.stranded;
  const vr::RouteLeg& leg = route.legs.at(stranded.leg);
  // Legs are numbered from one in the message: stranded leg 0 is reported as leg 1.
  return vr::Error(fmt::format("The trip cannot be made: leg {} would arrive with {} kWh, below the {} kWh reserve ({}). {}",
                               stranded.leg + 1, fmtn::fixed(leg.battery_end_kwh, 1),
                               fmtn::fixed(params.min_charge_kwh, 1), reason_text(stranded.reason, params),
                               hint(stranded.reason)));
}

}  // namespace pathsmith
