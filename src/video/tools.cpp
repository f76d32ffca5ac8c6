/*
 * Looks up the video tools and runs one as a child process, handing back both of its output
 * streams as displayable text.
 */
#include <cstdlib>
#include <filesystem>

#include "core/paths.h"
#include "platform/launch.h"
#include "platform/process.h"
#include "video/video.h"

namespace bl {

std::optional<std::string> find_video_tool(std::string_view name) {
  return find_tool(name);
}

Result<ToolOutput> run_tool_capture(const std::string& program, const std::vector<std::string>& args) {
  ChildRun run;
  // The program itself goes first in argv, so args must hold the arguments alone.
  run.spec.argv.push_back(program);
  run.spec.argv.insert(run.spec.argv.end(), args.begin(), args.end());
  Result<ChildOutcome> ran = run_child(run);
  if (!ran) return fail(ran.error());
  return ToolOutput{display_text(ran->out), display_text(ran->err)};
}

}  // namespace bl
