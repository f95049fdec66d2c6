// sornctl: the command-line host of the library; every export family is a sub-command.
#include <vector>

#include "command.h"
#include "core/app.h"

namespace sornctl {
namespace {

std::vector<Installer>& installers() {
    static std::vector<Installer> all;
    return all;
}

}  // namespace

Registration::Registration(Installer installer) {
    installers().push_back(installer);
}

void installAll(CLI::App& app, Context& context) {
    for (Installer installer : installers()) installer(app, context);
}

}  // namespace sornctl

int main(int argc, char** argv) {
    CLI::App app{"sornctl: drive the sorn service library from the command line"};
    app.require_subcommand(1);
    sornctl::Context context;
    app.add_flag("--json", context.json, "Print results as JSON");
    sornctl::installAll(app, context);
    // The library starts up as it does when a host loads it.
    sorn::theApp().InitInstance();
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        const int code = app.exit(error);
        return code == 0 ? 0 : 2;
    }
    return context.exitCode;
}
