// The engine's two vocabularies: the five actions (as a 5-bit set) and the
// three wildcard rules that govern a resource argument's value.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brevink {

enum class Action : std::uint8_t { D = 0, Deploy = 1, Execute = 2, R = 3, W = 4 };
inline constexpr int kActionCount = 5;

// Engine order; the index is the action's bit and its place in ACTION_VALUES.
inline constexpr std::array<std::string_view, kActionCount> kActionNames = {"d", "deploy", "execute", "r",
                                                                            "w"};

// The value an argument written "None" in a permission string stands for;
// exported as NULL_RESOURCE_ARG.
inline constexpr std::string_view kNullResourceArg = "null";

using ActionSet = std::uint8_t;
inline constexpr ActionSet kBaseActions = 25;  // d, r and w: allowed on every resource

constexpr ActionSet action_bit(Action a) { return ActionSet(1u << static_cast<unsigned>(a)); }

// Exact, case-sensitive match against the five names; nothing is stripped.
std::optional<Action> action_from_name(std::string_view name);

constexpr bool action_set_contains(ActionSet outer, ActionSet inner) { return (inner & ~outer) == 0; }

// Appends the set's names in index order, joined by "+"; the empty set adds nothing.
void format_action_set(ActionSet set, std::string& sink);
std::string format_action_set(ActionSet set);

enum class Wildcard : std::uint8_t { Wildcard = 0, PartialWildcard = 1, Specified = 2 };
inline constexpr int kWildcardCount = 3;

inline constexpr std::array<std::string_view, kWildcardCount> kWildcardNames = {
    "wildcard", "partial_wildcard", "specified"};

std::optional<Wildcard> wildcard_from_name(std::string_view name);

constexpr std::string_view wildcard_name(Wildcard w) { return kWildcardNames[static_cast<unsigned>(w)]; }

bool wildcard_accepts(Wildcard rule, std::string_view value);

// The engine source file that holds each vocabulary, named by the enum mirror
// check's message so that a mismatch says where to fix the engine side.
inline constexpr std::string_view kVocabularySource = "src/engine/model/action.h";

}  // namespace brevink
