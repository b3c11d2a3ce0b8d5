#include "src/shell/single_instance.h"

#include <algorithm>

#include "client/base/json.h"
#include "src/shell/deep_links.h"

namespace single_instance {

using base::json::Value;

void decode_fields(base::json::ObjectReader& r, Message& m) {
  r.reject_unknown().required("args", m.args).required("working_dir", m.working_dir);
}

std::string encode(const Message& message) {
  Value value = Value::object();
  value["args"] = message.args;
  value["working_dir"] = message.working_dir;
  return value.dump(-1, ' ', false, Value::error_handler_t::replace);
}

base::Result<Message> decode(std::string_view text) {
  return base::json::parse_as<Message>(text);
}

bool has_play_flag(const std::vector<std::string>& args) {
  return args.size() > 1 && std::find(args.begin() + 1, args.end(), "--play") != args.end();
}

void on_second_instance(const deep_links::Services& services, const Message& message) {
  if (auto link = deep_links::start_link(message.args)) {
    deep_links::handle_deep_link(services, *link);
  }
  services.window.show();
}

}  // namespace single_instance
