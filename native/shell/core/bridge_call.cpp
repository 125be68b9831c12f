#include "core/bridge_call.hpp"

namespace veltrane::shell {

std::optional<BridgeCall> bridge_call(std::string_view text, std::string_view key) {
  if (text.size() <= key.size() || text.substr(0, key.size()) != key || text[key.size()] != ' ') return std::nullopt;
  const std::string_view rest = text.substr(key.size() + 1);
  const auto space = rest.find(' ');
  const std::string_view id = rest.substr(0, space);
  if (id.empty() || id.size() > 15 || id.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  BridgeCall call{std::string(id), std::nullopt};
  if (space != std::string_view::npos) call.message = std::string(rest.substr(space + 1));
  return call;
}

}  // namespace veltrane::shell
