// prefs: the display units in force and the units offered, and setting them. A read is the
// host's read: on a store that lacks a unit it consults the site's cookie and stores the
// completed set. A set names only valid codes; the fields it does not name keep their units.
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "command.h"
#include "core/app.h"
#include "core/text.h"
#include "output.h"
#include "profile/display_prefs.h"
#include "refusal.h"
#include "sorn/sorn.h"

namespace sornctl {
namespace {

constexpr const char* kNotifications = "notifications";

GET_DISPLAY_PREFS readPrefs() {
    SORNERROR er{};
    return GetDisplayPreferences(&er);
}

std::string unitName(const UNIT_CHOICES& list, const std::string& code) {
    for (int32_t i = 0; i < list.count && i < 10; ++i) {
        if (std::string(sorn::fieldText(list.options[i].code)) == code)
            return std::string(sorn::fieldText(list.options[i].name));
    }
    return "";
}

std::string offeredText(const UNIT_CHOICES& list) {
    std::string text;
    for (int32_t i = 0; i < list.count && i < 10; ++i) {
        text += (i ? ", " : "") + std::string(sorn::fieldText(list.options[i].code)) + " " +
                std::string(sorn::fieldText(list.options[i].name));
    }
    return text;
}

Json offeredJson(const UNIT_CHOICES& list) {
    Json offered = Json::array();
    for (int32_t i = 0; i < list.count && i < 10; ++i) {
        offered.push_back({{"code", jsonText(sorn::fieldText(list.options[i].code))},
                           {"name", jsonText(sorn::fieldText(list.options[i].name))}});
    }
    return offered;
}

// The units in force with their names and the units offered, as a table or one JSON object
// ({"temp": "F", ..., "notifications": 0, "choices": {"temp": [{"code", "name"}, ...]}}).
void printPrefs(const Context& context, const GET_DISPLAY_PREFS& prefs) {
    const auto quantities = sorn::unitQuantities();
    if (context.json) {
        Json out = Json::object();
        Json choices = Json::object();
        for (size_t k = 0; k < quantities.size(); ++k) {
            out[quantities[k].key] = jsonText(quantities[k].codeIn(prefs.current));
            choices[quantities[k].key] = offeredJson(prefs.choices[k]);
        }
        out[kNotifications] = prefs.current.notifications;
        out["choices"] = choices;
        return printJson(out);
    }
    std::printf("%-14s %-5s %-20s %s\n", "quantity", "unit", "name", "offered");
    for (size_t k = 0; k < quantities.size(); ++k) {
        const std::string code(quantities[k].codeIn(prefs.current));
        std::printf("%-14s %-5s %-20s %s\n", quantities[k].key, code.c_str(),
                    unitName(prefs.choices[k], code).c_str(),
                    offeredText(prefs.choices[k]).c_str());
    }
    std::printf("%s: %d\n", kNotifications, static_cast<int>(prefs.current.notifications));
}

std::string offeredCodes(const sorn::UnitQuantity& quantity) {
    return std::string(quantity.units[0].code) + " or " + std::string(quantity.units[1].code);
}

// One assignment of a set: a unit code for a quantity, or the notification value.
struct Change {
    const sorn::UnitQuantity* quantity;  // null: notifications
    std::string code;
    int32_t notifications;
};

// Parses QUANTITY=CODE and notifications=N assignments; false (and a usage message) for an
// unknown name, a code the quantity does not offer, or a number out of range.
bool parse(Context& context, const std::vector<std::string>& assignments,
           std::vector<Change>& changes) {
    for (const std::string& assignment : assignments) {
        const size_t equals = assignment.find('=');
        const std::string name = assignment.substr(0, equals);
        const std::string value = equals == std::string::npos ? "" : assignment.substr(equals + 1);
        if (equals != std::string::npos && name == kNotifications) {
            int32_t number = 0;
            const auto [end, error] =
                std::from_chars(value.data(), value.data() + value.size(), number);
            if (value.empty() || error != std::errc() || end != value.data() + value.size()) {
                usage(context, "notifications takes a 32-bit integer: " + assignment);
                return false;
            }
            changes.push_back({nullptr, {}, number});
            continue;
        }
        const sorn::UnitQuantity* quantity =
            equals == std::string::npos ? nullptr : sorn::findUnitQuantity(name);
        if (!quantity) {
            std::string names;
            for (const sorn::UnitQuantity& q : sorn::unitQuantities())
                names += q.key + std::string(", ");
            usage(context, "expected NAME=VALUE with NAME one of " + names + kNotifications + ": " +
                               assignment);
            return false;
        }
        if (!quantity->accepts(value)) {
            usage(context, std::string(quantity->key) + " takes " + offeredCodes(*quantity) +
                               " (codes are case-sensitive): " + assignment);
            return false;
        }
        changes.push_back({quantity, value, 0});
    }
    return true;
}

// Starts from the units in force, so that the quantities not named keep theirs.
void set(Context& context, const std::vector<std::string>& assignments) {
    std::vector<Change> changes;
    if (!parse(context, assignments, changes)) return;
    SET_DISPLAY_PREFS prefs = readPrefs().current;
    for (const Change& change : changes) {
        if (change.quantity) {
            change.quantity->setIn(prefs, change.code);
        } else {
            prefs.notifications = change.notifications;
        }
    }
    const SET_DISPLAY_PREFS wanted = prefs;
    SORNERROR er{};
    SetDisplayPreferences(&prefs, &er);
    const GET_DISPLAY_PREFS stored = readPrefs();
    if (context.verbose) printPrefs(context, stored);
    for (const sorn::UnitQuantity& quantity : sorn::unitQuantities()) {
        if (quantity.codeIn(stored.current) != quantity.codeIn(wanted)) {
            return notStored(context, quantity.key, storeNotWritable());
        }
    }
    if (stored.current.notifications != wanted.notifications)
        notStored(context, kNotifications, storeNotWritable());
}

const Registration registration([](CLI::App& app, Context& context) {
    auto* prefs = app.add_subcommand("prefs", "Display units: the units in force and offered");
    prefs->require_subcommand(1);
    prefs->add_subcommand("show", "Show the units in force and the units offered")
        ->callback([&context] { printPrefs(context, readPrefs()); });

    auto* setCommand =
        prefs->add_subcommand("set",
                              "Set units, e.g. temp=C distance=K (temp pressure windspeed distance "
                              "precipitation) or notifications=N");
    static std::vector<std::string> assignments;
    setCommand->add_option("NAME=VALUE", assignments, "Units and notifications to set")->required();
    setCommand->callback([&context] { set(context, assignments); });
});

}  // namespace
}  // namespace sornctl
