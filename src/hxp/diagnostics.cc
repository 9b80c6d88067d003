/*
 * Prefixes each message with "hxp: " and writes it as one line to standard error, after clearing
 * the progress line and recording it for --json.
 */
#include "hxp/diagnostics.h"

#include "platform/console.h"

namespace hexpoke::hxp {

void Diagnostics::error(std::string_view text) { line("hxp: " + std::string(text)); }

void Diagnostics::warning(std::string_view text) { line("hxp: warning: " + std::string(text)); }

void StandardError::line(std::string_view text) {
  progress().clear();
  record().add_message(text);
  std::string whole(text);
  // Callers pass text without a line break, so the platform's own line break is added here.
  whole += platform::line_break();
  platform::write_text(platform::Stream::error, whole, name_encoding());
}

}  // namespace hexpoke::hxp
