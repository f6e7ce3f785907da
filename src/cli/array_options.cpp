/*
 * Adds the array options shared by the volume commands to a CLI11 subcommand. Validators reject a
 * stripe unit outside 1..65536 sectors and a RAID level outside the listed set before any command
 * runs. --member is required. Level, stripe and layout show their defaults in help, and offsets
 * and sizes have no check here.
 */
#include "cli/array_options.h"

#include <charconv>
#include <string>

namespace quarnel::cli {
namespace {

// Stripe units run from one sector to 32 MiB; a number past that is a typing error, and the
// text says so instead of the argument parser's range of doubles.
constexpr long long kMaxStripeSectors = 65536;

CLI::Validator stripeRange() {
  return CLI::Validator(
      [](std::string& text) -> std::string {
        long long v = 0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
        // The whole text must be a number: "64k" fails on its trailing letter, and 0 or 65537 fail
        // the range; an empty return means valid.
        if (ec == std::errc() && end == text.data() + text.size() && v >= 1 && v <= kMaxStripeSectors) return {};
        // Long input is cut to 24 characters plus "...", so the message stays short.
        return "a stripe unit is 1 to 65,536 sectors (512 bytes to 32 MiB), not " +
               (text.size() > 24 ? text.substr(0, 24) + "..." : text);
      },
      "1..65536");
}

// Levels by number, and linear by name.
CLI::Validator levels() {
  return CLI::Validator(
      [](std::string& text) -> std::string {
        if (text == "linear") {
          // As a transform it rewrites the text, so the option receives kLevelLinear's number as
          // if that number had been typed.
          text = std::to_string(kLevelLinear);
          return {};
        }
        if (text == "0" || text == "1" || text == "5" || text == "6" || text == "10") return {};
        return "a RAID level is 0, 1, 5, 6, 10 or linear, not " + (text.size() > 24 ? text.substr(0, 24) + "..." : text);
      },
      "0|1|5|6|10|linear");
}

}  // namespace

void addArrayOptions(CLI::App& command, ArrayOptions& o) {
  command.add_option("-m,--member", o.members,
                     "a member in array order: block device, raw image, .vhd file, or \"missing\"; "
                     "repeat per member. One member without --level reads that disk as it is")
      ->required()
      ->group("ARRAY");
  command.add_option("-l,--level", o.level, "RAID level")
      ->transform(levels())
      ->capture_default_str()
      ->group("ARRAY");
  command.add_option("-s,--stripe", o.stripe, "stripe unit in 512-byte sectors")
      ->check(stripeRange())
      ->capture_default_str()
      ->group("ARRAY");
  command.add_option("-p,--layout", o.layout,
                     "RAID-5 parity layout: 1|right-asymmetric, 2|left-asymmetric, "
                     "3|left-symmetric, 4|right-symmetric; RAID-6 and RAID-10 layouts by md's names "
                     "(left-symmetric-6, parity-first, ddf, n2, f2, o2 ...; RAID-10 default n2)")
      ->capture_default_str()
      ->group("ARRAY");
  command.add_option("-o,--offsets", o.offsets,
                     "comma-separated start sector of the array data on each member "
                     "(default: from a dynamic-disk private header, else 0)")
      ->group("ARRAY");
  command.add_option("--sizes", o.sizes,
                     "RAID-1, RAID-10 and linear: sectors of array data on each member, one number for all "
                     "or comma-separated per member (default: the members' own sizes)")
      ->group("ARRAY");
}

}  // namespace quarnel::cli
