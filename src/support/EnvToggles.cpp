/*
 * Turns environment variables into typed switches. Each switch pairs a variable name with a rule,
 * a small pure function that maps the text, or its absence, to a value and so also decides the
 * default. Most switches go through a cached reader that looks the variable up once per process,
 * while two read the environment again on every call. Calling cacheAll early does the cached
 * lookups up front, so that later uses only return the stored value.
 */
#include "support/EnvToggles.h"

#include "platform/Environment.h"
#include "support/LeadingInteger.h"

#include <algorithm>

namespace Brennick
{

namespace EnvRules
{
namespace
{
// Absence reads as 0 here, so a rule that must tell an absent variable from a zero has to test the
// text itself first.
std::int64_t reading (Text text) noexcept
{
    return text ? readLeadingInteger (*text) : 0;
}
}

// The test for absence comes first because reading would turn it into 0 and switch the default
// off.
bool onUnlessZero (Text text) noexcept
{
    return ! text || reading (text) != 0;
}

bool offUnlessNonZero (Text text) noexcept
{
    return text && reading (text) != 0;
}

// The text is not looked at, so a variable set to "0" switches this on as well.
bool presence (Text text) noexcept
{
    return text.has_value();
}

// Empty text is settled before any number is read, so it counts as on, just like an absent
// variable.
bool onUnlessNonEmptyZero (Text text) noexcept
{
    return ! text || text->empty() || reading (text) != 0;
}

bool nonEmpty (Text text) noexcept
{
    return text && ! text->empty();
}

// Zero, negative and absent all give the fallback: with a fallback of 6, a reading of 12 gives 12
// and a reading of -3 gives 6.
std::int64_t positiveOr (Text text, std::int64_t fallback) noexcept
{
    const auto value = reading (text);
    return value > 0 ? value : fallback;
}

// Absent gives 0. A reading other than 0 or 2 counts as 1, so 5 and -1 both give 1.
int zeroOneOrTwo (Text text) noexcept
{
    const auto value = reading (text);
    return value == 0 || value == 2 ? static_cast<int> (value) : 1;
}

// Keeps the lowest three bits, so 9 gives 1 and 8 gives 0. Negative readings are caught first,
// since -1 & 7 would otherwise set all three bits.
int threeBits (Text text) noexcept
{
    const auto value = reading (text);
    return value <= 0 ? 0 : static_cast<int> (value & 7);
}

// Clamps before narrowing to int, so a huge reading ends at the highest level instead of being cut
// to unrelated bits. With a highest level of 2, a reading of 9 gives 2 and -4 gives 0. The value
// for an absent variable is returned unclamped, and the highest level must not be negative, as
// clamp needs ordered bounds.
int limitedLevel (Text text, int highest, int whenAbsent) noexcept
{
    if (! text)
        return whenAbsent;
    return static_cast<int> (std::clamp<std::int64_t> (reading (text), 0, highest));
}
}

namespace
{
/** A variable name as a template argument, so that each switch gets a one-time initialisation of its own. */
template <std::size_t size> struct VariableName
{
    // Left implicit so that a string literal can stand directly as a template argument. The size
    // counts the terminating null, which is copied too and lets the text serve as a C string.
    constexpr VariableName (const char (&name)[size]) { std::copy_n (name, size, text); }
    // Must stay public: a class type is allowed as a template argument only when its members are
    // public.
    char text[size];
};

// Looks the variable up on every call. An absent variable reaches the rule as nullopt, not as
// empty text, because several rules treat the two differently.
template <VariableName name, auto rule, auto... arguments> auto readSwitch()
{
    const auto value = Platform::environmentVariable (name.text);
    return rule (value ? EnvRules::Text{*value} : std::nullopt, arguments...);
}

/** A wide-text switch: read as Windows reads its wide environment, handed on as UTF-8. */
template <VariableName name, auto rule> auto readWideSwitch()
{
    const auto value = Platform::environmentVariableText (name.text);
    return rule (value ? EnvRules::Text{*value} : std::nullopt);
}

// Each combination of name, rule and arguments is a separate instantiation with its own static.
// The first call reads the environment, with concurrent first calls waiting for it, and later
// changes to the variable go unnoticed until the process restarts.
template <VariableName name, auto rule, auto... arguments> auto cachedSwitch()
{
    static const auto value = readSwitch<name, rule, arguments...>();
    return value;
}

constexpr std::int64_t defaultLeadBlocks = 6;
constexpr std::int64_t defaultLeadMicroseconds = 5000;
constexpr int highestMirrorCompensation = 2;
constexpr int highestMirrorTrajectory = 3;
// Shared by both mirror switches, so it has to lie within both highest levels, 2 and 3;
// limitedLevel does not clamp it.
constexpr int defaultMirrorLevel = 2;

using namespace EnvRules;
}

// clang-format off
bool EnvToggles::t245Symarm()            { return cachedSwitch<"BRNNCK_T245_SYMARM", onUnlessZero>(); }
bool EnvToggles::t246Follow()            { return cachedSwitch<"BRNNCK_T246_FOLLOW", onUnlessZero>(); }
// Goes by presence: setting the variable to "0" does not turn this off, unlike its neighbours that
// use onUnlessZero.
bool EnvToggles::t246Hardswap()          { return cachedSwitch<"BRNNCK_T246_HARDSWAP", presence>(); }
bool EnvToggles::t247Norescue()          { return cachedSwitch<"BRNNCK_T247_NORESCUE", presence>(); }
bool EnvToggles::t247Swapseed()          { return cachedSwitch<"BRNNCK_T247_SWAPSEED", onUnlessZero>(); }
bool EnvToggles::t248Lead()              { return cachedSwitch<"BRNNCK_T248_LEAD", offUnlessNonZero>(); }
bool EnvToggles::t253Pairrepair()        { return cachedSwitch<"BRNNCK_T253_PAIRREPAIR", offUnlessNonZero>(); }
bool EnvToggles::t254Heal()              { return cachedSwitch<"BRNNCK_T254_HEAL", offUnlessNonZero>(); }
// Yields 6 unless the variable reads as a positive number, so it cannot be set to zero.
std::int64_t EnvToggles::t255Leadblocks(){ return cachedSwitch<"BRNNCK_T255_LEADBLOCKS", positiveOr, defaultLeadBlocks>(); }
std::int64_t EnvToggles::t255Leadus()    { return cachedSwitch<"BRNNCK_T255_LEADUS", positiveOr, defaultLeadMicroseconds>(); }
bool EnvToggles::t257Start()             { return cachedSwitch<"BRNNCK_T257_START", onUnlessZero>(); }
bool EnvToggles::t259Askpeer()           { return cachedSwitch<"BRNNCK_T259_ASKPEER", offUnlessNonZero>(); }
bool EnvToggles::t260Pairrescue()        { return cachedSwitch<"BRNNCK_T260_PAIRRESCUE", onUnlessZero>(); }
bool EnvToggles::t261Follower()          { return cachedSwitch<"BRNNCK_T261_FOLLOWER", onUnlessZero>(); }
bool EnvToggles::t263Align()             { return cachedSwitch<"BRNNCK_T263_ALIGN", onUnlessZero>(); }
bool EnvToggles::t265Abfreeze()          { return cachedSwitch<"BRNNCK_T265_ABFREEZE", onUnlessZero>(); }
bool EnvToggles::t267Cleansave()         { return cachedSwitch<"BRNNCK_T267_CLEANSAVE", onUnlessZero>(); }
bool EnvToggles::t272Audible()           { return cachedSwitch<"BRNNCK_T272_AUDIBLE", onUnlessZero>(); }
bool EnvToggles::t276Guard()             { return cachedSwitch<"BRNNCK_T276_GUARD", offUnlessNonZero>(); }
bool EnvToggles::t277Wait()              { return cachedSwitch<"BRNNCK_T277_WAIT", offUnlessNonZero>(); }
bool EnvToggles::t280Catchup()           { return cachedSwitch<"BRNNCK_T280_CATCHUP", offUnlessNonZero>(); }
bool EnvToggles::t284Cleansave()         { return cachedSwitch<"BRNNCK_T284_CLEANSAVE", offUnlessNonZero>(); }
bool EnvToggles::t286Recallverify()      { return cachedSwitch<"BRNNCK_T286_RECALLVERIFY", offUnlessNonZero>(); }
bool EnvToggles::t288Deferrecip()        { return cachedSwitch<"BRNNCK_T288_DEFERRECIP", offUnlessNonZero>(); }
bool EnvToggles::t290Trackpeer()         { return cachedSwitch<"BRNNCK_T290_TRACKPEER", offUnlessNonZero>(); }
bool EnvToggles::t294Pairgen()           { return cachedSwitch<"BRNNCK_T294_PAIRGEN", offUnlessNonZero>(); }
bool EnvToggles::t295Recallqueue()       { return cachedSwitch<"BRNNCK_T295_RECALLQUEUE", offUnlessNonZero>(); }
bool EnvToggles::t297Acceptolder()       { return cachedSwitch<"BRNNCK_T297_ACCEPTOLDER", offUnlessNonZero>(); }
bool EnvToggles::t298Nofailclosed()      { return cachedSwitch<"BRNNCK_T298_NOFAILCLOSED", offUnlessNonZero>(); }
bool EnvToggles::t299Expiryonly()        { return cachedSwitch<"BRNNCK_T299_EXPIRYONLY", offUnlessNonZero>(); }
bool EnvToggles::t301Sharedbarrier()     { return cachedSwitch<"BRNNCK_T301_SHAREDBARRIER", offUnlessNonZero>(); }
bool EnvToggles::t302Coalesce()          { return cachedSwitch<"BRNNCK_T302_COALESCE", offUnlessNonZero>(); }
bool EnvToggles::t304Ramprecovery()      { return cachedSwitch<"BRNNCK_T304_RAMPRECOVERY", offUnlessNonZero>(); }
bool EnvToggles::t305Freezenostomp()     { return cachedSwitch<"BRNNCK_T305_FREEZENOSTOMP", offUnlessNonZero>(); }
bool EnvToggles::t306Recallslew()        { return cachedSwitch<"BRNNCK_T306_RECALLSLEW", offUnlessNonZero>(); }
int EnvToggles::t307Firehostrow()        { return cachedSwitch<"BRNNCK_T307_FIREHOSTROW", zeroOneOrTwo>(); }
bool EnvToggles::t308Ownershipword()     { return cachedSwitch<"BRNNCK_T308_OWNERSHIPWORD", offUnlessNonZero>(); }
bool EnvToggles::t312Nolocalwrite()      { return cachedSwitch<"BRNNCK_T312_NOLOCALWRITE", offUnlessNonZero>(); }
bool EnvToggles::t313Freezekeep()        { return cachedSwitch<"BRNNCK_T313_FREEZEKEEP", offUnlessNonZero>(); }
bool EnvToggles::t314Samplestale()       { return cachedSwitch<"BRNNCK_T314_SAMPLESTALE", offUnlessNonZero>(); }
bool EnvToggles::t315Holdrecip()         { return cachedSwitch<"BRNNCK_T315_HOLDRECIP", offUnlessNonZero>(); }
bool EnvToggles::t317Sameblock()         { return cachedSwitch<"BRNNCK_T317_SAMEBLOCK", offUnlessNonZero>(); }
int EnvToggles::t322Sharedramp()         { return cachedSwitch<"BRNNCK_T322_SHAREDRAMP", threeBits>(); }
// An absent variable gives 2, which is also the highest level here; a variable that reads as 0
// gives 0.
int EnvToggles::t324Mirrorcomp()         { return cachedSwitch<"BRNNCK_T324_MIRRORCOMP", limitedLevel, highestMirrorCompensation, defaultMirrorLevel>(); }
// Has the same default of 2 but accepts one level more, so a reading of 3 is kept here and lowered
// to 2 in the switch above.
int EnvToggles::t324Mirrortraj()         { return cachedSwitch<"BRNNCK_T324_MIRRORTRAJ", limitedLevel, highestMirrorTrajectory, defaultMirrorLevel>(); }
bool EnvToggles::t325Freezedefer()       { return cachedSwitch<"BRNNCK_T325_FREEZEDEFER", offUnlessNonZero>(); }
bool EnvToggles::t331Anchor()            { return cachedSwitch<"BRNNCK_T331_ANCHOR", onUnlessZero>(); }
bool EnvToggles::t332Duck()              { return cachedSwitch<"BRNNCK_T332_DUCK", onUnlessZero>(); }
bool EnvToggles::chainDetect()           { return cachedSwitch<"BRNNCK_CHAINDETECT", presence>(); }
bool EnvToggles::chainCompApply()        { return cachedSwitch<"BRNNCK_CHAINCOMP_APPLY", presence>(); }

// Not cached: a change to the variable while the process runs shows at the next call, at the price
// of a lookup each time.
bool EnvToggles::t332Coalesce()          { return readSwitch<"BRNNCK_T332_COALESCE", onUnlessNonEmptyZero>(); }
bool EnvToggles::autoRigRunActive()      { return readWideSwitch<"BRNNCK_AUTO_RIG_RUN_ID", nonEmpty>(); }
// clang-format on

void EnvToggles::cacheAll()
{
    // clang-format off
    t245Symarm(); t246Follow(); t246Hardswap(); t247Norescue(); t247Swapseed(); t248Lead(); t253Pairrepair();
    // The results are dropped on purpose; each call is made for the static it initialises. A
    // cached switch missing from this list would still work, but its first use would do the
    // environment lookup wherever that happens to be.
    t254Heal(); t255Leadblocks(); t255Leadus(); t257Start(); t259Askpeer(); t260Pairrescue(); t261Follower();
    t263Align(); t265Abfreeze(); t267Cleansave(); t272Audible(); t276Guard(); t277Wait(); t280Catchup();
    t284Cleansave(); t286Recallverify(); t288Deferrecip(); t290Trackpeer(); t294Pairgen(); t295Recallqueue();
    t297Acceptolder(); t298Nofailclosed(); t299Expiryonly(); t301Sharedbarrier(); t302Coalesce();
    t304Ramprecovery(); t305Freezenostomp(); t306Recallslew(); t307Firehostrow(); t308Ownershipword();
    t312Nolocalwrite(); t313Freezekeep(); t314Samplestale(); t315Holdrecip(); t317Sameblock(); t322Sharedramp();
    t324Mirrorcomp(); t324Mirrortraj(); t325Freezedefer(); t331Anchor(); t332Duck(); chainDetect();
    // The two uncached switches are left out, since calling them here would store nothing.
    chainCompApply();
    // clang-format on
}

}
