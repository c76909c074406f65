#include "tools/reading_tools.h"

#include "base/base64.h"
#include "capture/capture_state.h"
#include "config/switches.h"
#include "map/freshness.h"
#include "presence/presence.h"
#include "read/read_text.h"
#include "targets/target.h"
#include "targets/uia_job.h"
#include "tools/road.h"

namespace talvoro::tools {

namespace {

using Json = nlohmann::ordered_json;

constexpr std::chrono::seconds kReadJobTimeout{10};

Json optional_text(const std::optional<std::string>& v) {
  return v ? Json(*v) : Json(nullptr);
}

}  // namespace

read::ElementReading element_reading(map::Engine& engine) {
  read::ElementReading r;
  r.find = [&engine](const std::string& id) -> tl::expected<map::LiveElement, std::string> {
    auto found = act::find_element_by_id(engine, id);
    if (!found) return tl::unexpected(found.error().text);
    return std::move(*found);
  };
  r.offscreen = [&engine](const map::LiveElement& e) { return act::is_element_offscreen(engine, e); };
  r.read = [&engine](const map::LiveElement& e,
                     bool main_content) -> tl::expected<read::ElementTextReply, std::string> {
    auto reply = act::run_act_job<read::ElementTextReply>(
        engine,
        [live = e.live, index = e.live_index, main_content](uia::UiaContext& context) {
          return read::read_element_text(*context.automation, *live, index, main_content);
        },
        kReadJobTimeout);
    if (!reply) return tl::unexpected(act::job_miss_text(reply.error()));
    return std::move(*reply);
  };
  return r;
}

ReadingServices process_reading_services() {
  return ReadingServices{*capture::capture_state(), ocr::ocr_engine_store(), element_reading(map::engine())};
}

tl::expected<read::Screenshot, StepOutcome> run_screenshot_blocking(map::Engine& engine,
                                                                    const ReadingServices& services,
                                                                    const ScreenshotArgs& args) {
  presence::ScopedToolCall call("screenshot", Json::object());
  auto shot = read::screenshot_tool(
      engine, services.capture, services.elements.find,
      {args.region, args.window, args.target, args.max_side, args.annotate, args.quality});
  if (!shot) return tl::unexpected(StepOutcome::failed(shot.error()));
  return std::move(*shot);
}

CallOutcome handle_screenshot(map::Engine& engine, const ReadingServices& services,
                              const ScreenshotArgs& args) {
  if (is_paused()) return outcome_to_result("screenshot", pause_refusal());
  map::note_agent_activity(engine);
  auto done = run_task([&] { return run_screenshot_blocking(engine, services, args); });
  if (auto* error = std::get_if<JsonRpcError>(&done)) return *error;
  auto& shot = std::get<0>(done);
  if (!shot) return outcome_to_result("screenshot", shot.error());
  ToolResult result;
  Json image;
  image["type"] = "image";
  image["data"] = base64_encode(shot->jpeg);
  image["mimeType"] = "image/jpeg";
  shot->jpeg = {};
  result.content.push_back(std::move(image));
  result.content.push_back(text_item(shot->caption));
  return result;
}

StepOutcome read_text_work(map::Engine& engine, const ReadingServices& services, const ReadTextArgs& args) {
  auto text = read::read_text_tool(engine, services.capture, services.ocr, services.elements,
                                   {args.region, args.window, args.target, args.full});
  if (!text) return StepOutcome::failed(text.error());
  return StepOutcome::done(std::move(*text));
}

CallOutcome handle_read_text(map::Engine& engine, const ReadingServices& services, const ReadTextArgs& args) {
  Json presence_arguments = Json::object();
  presence_arguments["region"] = optional_text(args.region);
  presence_arguments["window"] = optional_text(args.window);
  presence_arguments["target"] = optional_text(args.target);
  presence_arguments["full"] = args.full;
  return run_presence_tool(engine, "read_text", presence_arguments,
                           [&] { return read_text_work(engine, services, args); });
}

}  // namespace talvoro::tools
