/*
 * Turns the argument list into a ParsedOptions and hands it to ExecuteAction with the code of one
 * action. RunCommandLine is a thin wrapper that ends the process after help;
 * RunCommandLineUpToHelp does the work. It parses, answers help, copies the options that modify an
 * action, then walks a table of actions in order and stops at the first one present. The modifiers
 * must be filled in before that walk, because the action runs from inside it.
 */
#include "CommandLine.h"

#include <cstdlib>
#include <iostream>
#include <string>

#include "ActionExecutor.h"
#include "CxxoptsCompat.h"
#include "ParsedOptions.h"

namespace nFctl {

namespace {

void DeclareOptions(cxxopts::Options& options) {
  // Unknown options do not make the parse throw. A command line holding nothing else leaves
  // arguments() empty and so shows the help.
  options.allow_unrecognised_options();
  options.add_options()
      ("d,device", "Selects Ferrolink by serial number or name. Specify \"*\" to select any device.",
       cxxopts::value<std::string>())
      ("a,any", "Equivalent to [-d \"*\"]")
      ("v,verbose", "Print verbose messages")
      ("h,help", "Print this help message");
  options.add_options("Action")
      ("version", "Get version of this program")
      ("l,list", "List all discovered Ferrolink devices")
      ("s,setup", "Brings up the Ferrolink network")
      ("termination", "Enables or Disables the CAN bus termination resistor", cxxopts::value<std::string>())
      ("esp32", "Enables or Disables the ESP32 module", cxxopts::value<std::string>())
      ("b,blink", "Blinks selected Ferrolink")
      ("r,reset", "Resets selected Ferrolink")
      ("n,name", "Sets name of selected Ferrolink. You must reset the Ferrolink for the new name to take effect.",
       cxxopts::value<std::string>())
      ("f,flash", "Field upgrades selected Ferrolink with pkf file", cxxopts::value<std::string>())
      ("i,info", "Solicit information from selected Ferrolink");
  // These options parse like the others, but the help leaves them out because it asks only for the
  // "" and "Action" groups.
  options.add_options("Debug")
      ("sd", "", cxxopts::value<std::string>())
      ("phyen",
       "Enables or Disables the CAN Bus.  This is not persistent and will default on after boot-up.  This can be "
       "used to measured the integrated bus termination.",
       cxxopts::value<std::string>())
      ("count", "Number of times to run command. Pass -1 for infinity.", cxxopts::value<int32_t>())
      ("delay", "Delay in milliseconds to add between iterations of running a command.", cxxopts::value<uint32_t>())
      ("payload", "Some commands may have an optional payload", cxxopts::value<uint32_t>())
      ("validate", "Validate application")
      ("runapp", "Run application")
      ("enterbl", "Enter bootloader")
      ("erase", "Erase device");
}

void PrintVersion() {
  std::cout << "fctl " << kFctlVersion << "\n"
            << "Command-line interface for Ferrolink.\n"
            << "Copyright (c) QELV. All rights reserved.\n"
            << "https://qelv.example/ferrolink\n"
            << std::flush;
}

}  // namespace

int32_t RunCommandLine(int argc, const char* const* argv, const DeviceEnvironment& env) {
  bool helpShown = false;
  const int32_t result = RunCommandLineUpToHelp(argc, argv, env, helpShown);
  if (helpShown) std::exit(0);
  return result;
}

int32_t RunCommandLineUpToHelp(int argc, const char* const* argv, const DeviceEnvironment& env, bool& helpShown) {
  helpShown = false;
  cxxopts::Options options("fctl", "QELV Ferrolink Command-line Interface");
  DeclareOptions(options);
  cxxopts::ParseResult result;
  try {
    result = options.parse(argc, argv);
  } catch (const cxxopts::OptionException& e) {
    // A malformed number, as in "--count x", already fails in parse, so it ends here and not at
    // the later as<int32_t>() call.
    std::cout << "Could not parse inputs: " << e.what() << std::endl;
    return -2;
  }
  auto present = [&](const char* name) { return result.count(name) != 0; };

  if (result.arguments().empty() || present("help")) {
    std::cout << options.help({"", "Action"}) << std::endl;
    helpShown = true;
    return 0;
  }

  ParsedOptions parsed;
  // An explicit device wins over --any: "-a -d X" selects X.
  if (present("device")) {
    parsed.device = result["device"].as<std::string>();
  } else if (present("any")) {
    parsed.device = "*";
  }
  // An absent option leaves the default that ParsedOptions gives the field.
  if (present("count")) parsed.count = result["count"].as<int32_t>();
  if (present("delay")) parsed.delayMs = result["delay"].as<uint32_t>();
  if (present("payload")) parsed.payload = result["payload"].as<uint32_t>();
  parsed.verbose = present("verbose");

  struct Choice {
    const char* option;
    int32_t code;
    // The ParsedOptions field that receives the option's argument, or nullptr for an option that
    // takes none.
    std::string ParsedOptions::*value;
  };
  // The order is the priority when several actions are given: "--erase --list" lists and erases
  // nothing. Moving a row changes which action wins. The last four rows can share switchValue
  // because only one action runs.
  static const Choice kChoices[] = {
      {"list", kActionList, nullptr},
      {"setup", kActionSetup, nullptr},
      {"blink", kActionBlink, nullptr},
      {"reset", kActionReset, nullptr},
      {"name", kActionName, &ParsedOptions::name},
      {"flash", kActionFlash, &ParsedOptions::flashPath},
      {"info", kActionInfo, nullptr},
      {"version", 0, nullptr},
      {"validate", kActionValidate, nullptr},
      {"runapp", kActionRunApplication, nullptr},
      {"enterbl", kActionEnterBootloader, nullptr},
      {"erase", kActionErase, nullptr},
      {"termination", kActionTermination, &ParsedOptions::switchValue},
      {"esp32", kActionEsp32, &ParsedOptions::switchValue},
      {"phyen", kActionCanEnable, &ParsedOptions::switchValue},
      {"sd", kActionShortCircuitDetection, &ParsedOptions::switchValue},
  };
  for (const Choice& choice : kChoices) {
    if (!present(choice.option)) continue;
    // Code 0 marks the version row, which needs no device and never reaches ExecuteAction. It
    // yields to the rows above it: "--version --list" lists.
    if (choice.code == 0) {
      PrintVersion();
      return 0;
    }
    if (choice.value != nullptr) parsed.*choice.value = result[choice.option].as<std::string>();
    return ExecuteAction(choice.code, parsed, env);
  }
  std::cout << "No Action specified." << std::endl;
  return -125;
}

}  // namespace nFctl
