/*
 * Writes one scene's result as a JSON object and reads it back. encode puts out the members in
 * ascending name order and skips the optionals that are unset; decode looks each one up by name,
 * so it doesn't depend on that order. Small helpers handle optional members and the nested energy
 * object. A new field needs a line in both directions, and making it required turns reports
 * written without it unreadable.
 */
#include "perf/PerfResult.h"

#include "platform/Json.h"

#include <nlohmann/json.hpp>

namespace ovra {

namespace {

// Tests whether a value is present, not whether it is zero: an effectSteps of 0 is written, an
// unset one is not.
template <class T>
void optionalMember(json::Writer& w, std::string_view name, const std::optional<T>& value)
{
    if (value)
        w.member(name, *value);
}

// Only absence gives nothing; a member that is there goes through json::integer like a required
// one.
std::optional<int> optionalInteger(const json::Value& object, std::string_view key)
{
    const json::Value* v = json::find(object, key);
    if (!v)
        return std::nullopt;
    return int(json::integer(*v, key));
}

// decodeEnergy requires all four members, so a missing milliwatt reading is written as 0 and comes
// back as 0, not as an unset value.
void encodeEnergy(json::Writer& w, const EnergyProbe::Rates& rates)
{
    w.beginObject();
    w.member("cpuMilliwatts", rates.cpuMilliwatts.value_or(0));
    w.member("cpuMsPerSec", rates.cpuMsPerSec);
    w.member("gpuMsPerSec", rates.gpuMsPerSec);
    w.member("wakeupsPerSec", rates.wakeupsPerSec);
    w.endObject();
}

// The energy object may be absent as a whole, but once present it must be complete.
EnergyProbe::Rates decodeEnergy(const json::Value& v)
{
    EnergyProbe::Rates r;
    r.cpuMilliwatts = json::number(json::require(v, "cpuMilliwatts"), "cpuMilliwatts");
    r.cpuMsPerSec = json::number(json::require(v, "cpuMsPerSec"), "cpuMsPerSec");
    r.gpuMsPerSec = json::number(json::require(v, "gpuMsPerSec"), "gpuMsPerSec");
    r.wakeupsPerSec = json::number(json::require(v, "wakeupsPerSec"), "wakeupsPerSec");
    return r;
}

} // namespace

void PerfResult::encode(json::Writer& w) const
{
    // The calls are sorted by hand: effectReversals, effectSteps, then energy. A new member
    // belongs in its alphabetical place.
    w.beginObject();
    w.member("avgFPS", avgFPS);
    optionalMember(w, "effectReversals", effectReversals);
    optionalMember(w, "effectSteps", effectSteps);
    if (energy) {
        w.key("energy");
        encodeEnergy(w, *energy);
    }
    w.member("failures", failures);
    optionalMember(w, "firstFrameMs", firstFrameMs);
    w.member("framesOver75", framesOver75);
    optionalMember(w, "gpuP99Ms", gpuP99Ms);
    optionalMember(w, "lastEffectScale", lastEffectScale);
    w.member("mainMaxMs", mainMaxMs);
    w.member("mainP50Ms", mainP50Ms);
    w.member("mainP99Ms", mainP99Ms);
    optionalMember(w, "minContentFPS", minContentFPS);
    optionalMember(w, "minEffectScale", minEffectScale);
    w.member("minFPS", minFPS);
    optionalMember(w, "mismatchedFrames", mismatchedFrames);
    w.member("refreshHz", refreshHz);
    w.member("scene", scene);
    w.member("seconds", seconds);
    optionalMember(w, "slowestLayer", slowestLayer);
    optionalMember(w, "worstGapAt", worstGapAt);
    w.member("worstGapMs", worstGapMs);
    w.endObject();
}

PerfResult PerfResult::decode(const json::Value& v)
{
    if (!v.is_object())
        throw json::DecodeError("A result is not an object.");
    auto number = [&](std::string_view key) { return json::number(json::require(v, key), key); };
    PerfResult r;
    r.scene = json::text(json::require(v, "scene"), "scene");
    r.seconds = number("seconds");
    r.refreshHz = number("refreshHz");
    r.minFPS = number("minFPS");
    r.avgFPS = number("avgFPS");
    r.worstGapMs = number("worstGapMs");
    r.worstGapAt = json::optionalNumber(v, "worstGapAt");
    r.framesOver75 = int(json::integer(json::require(v, "framesOver75"), "framesOver75"));
    r.minContentFPS = json::optionalNumber(v, "minContentFPS");
    r.slowestLayer = json::optionalText(v, "slowestLayer");
    r.mainP50Ms = number("mainP50Ms");
    r.mainP99Ms = number("mainP99Ms");
    r.mainMaxMs = number("mainMaxMs");
    r.gpuP99Ms = json::optionalNumber(v, "gpuP99Ms");
    r.minEffectScale = json::optionalNumber(v, "minEffectScale");
    r.lastEffectScale = json::optionalNumber(v, "lastEffectScale");
    r.effectSteps = optionalInteger(v, "effectSteps");
    r.effectReversals = optionalInteger(v, "effectReversals");
    r.mismatchedFrames = optionalInteger(v, "mismatchedFrames");
    r.firstFrameMs = json::optionalNumber(v, "firstFrameMs");
    if (const json::Value* energy = json::find(v, "energy"))
        r.energy = json::inside("energy", [&] { return decodeEnergy(json::object(*energy, "energy")); });
    // The list must be there even when the scene passed, in which case it is empty.
    const json::Value& failures = json::array(json::require(v, "failures"), "failures");
    for (const auto& f : failures)
        r.failures.push_back(json::text(f, "failures"));
    return r;
}

} // namespace ovra
