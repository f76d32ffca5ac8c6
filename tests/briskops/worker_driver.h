// Test helper: runs a job body on its own thread, answers its questions from a script and
// records its messages as short texts ("Progress f 1/2") for table comparisons.
#pragma once
#include "briskops/job.h"
#include "core/paths.h"

#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

namespace bl {

inline std::string describe(const ProgressMessage& message) {
  struct Describe {
    std::string operator()(const ProgressMessage::Planned& m) const {
      return "Planned " + std::to_string(m.files_total) + " " + std::to_string(m.bytes_total);
    }
    std::string operator()(const ProgressMessage::Progress& m) const {
      return "Progress " + file_name(m.label) + " " + std::to_string(m.files_done) + "/" + std::to_string(m.files_total);
    }
    std::string operator()(const ProgressMessage::Conflict& m) const { return "Conflict " + file_name(m.target); }
    std::string operator()(const ProgressMessage::Error& m) const { return "Error " + file_name(m.path); }
    std::string operator()(const ProgressMessage::Finished& m) const {
      return "Finished " + std::to_string(m.done) + " " + std::to_string(m.errors);
    }
    std::string operator()(const ProgressMessage::Cancelled&) const { return "Cancelled"; }
    std::string operator()(const ProgressMessage::Trashed& m) const { return "Trashed " + std::to_string(m.entries.size()); }
    std::string operator()(const ProgressMessage::TrashFailed& m) const { return "TrashFailed " + file_name(m.path); }
    std::string operator()(const ProgressMessage::Note& m) const { return "Note " + m.text; }
  };
  return std::visit(Describe{}, message.value);
}

inline std::vector<std::string> describe_all(const std::vector<ProgressMessage>& messages) {
  std::vector<std::string> out;
  for (const auto& m : messages) out.push_back(describe(m));
  return out;
}

// Every message of a job, up to the closing of its progress channel.
inline std::vector<ProgressMessage> drain(Receiver<ProgressMessage>& progress) {
  std::vector<ProgressMessage> out;
  for (auto got = progress.recv(); got.has_value(); got = progress.recv()) out.push_back(std::move(*got.value));
  return out;
}

struct WorkerDriver {
  std::pair<Sender<JobControl>, Receiver<JobControl>> control_channel = channel<JobControl>();

  // For a fake Recycle Bin that acts on the job mid-way (the channel then stays open).
  Sender<JobControl> sender() const { return control_channel.first; }

  // After each TrashFailed, sends script messages up to and including the next TrashChoice
  // or Cancel; an exhausted script drops the UI's control sender.
  std::vector<ProgressMessage> run(JobBody body, std::vector<JobControl> script = {}) {
    auto [progress_tx, progress_rx] = channel<ProgressMessage>();
    std::optional<Sender<JobControl>> ui = std::move(control_channel.first);
    std::thread worker([&, tx = std::move(progress_tx), rx = std::move(control_channel.second)]() mutable {
      body(std::move(tx), std::move(rx));
    });
    std::vector<ProgressMessage> out;
    std::size_t next = 0;
    for (auto got = progress_rx.recv(); got.has_value(); got = progress_rx.recv()) {
      if (std::holds_alternative<ProgressMessage::TrashFailed>(got.value->value)) {
        bool answered = false;
        while (!answered && next < script.size()) {
          const auto& message = script[next++].value;
          answered = std::holds_alternative<JobControl::TrashChoice>(message) ||
                     std::holds_alternative<JobControl::Cancel>(message);
          if (ui) ui->send(script[next - 1]);
        }
        if (!answered) ui.reset();
      }
      out.push_back(std::move(*got.value));
    }
    worker.join();
    return out;
  }
};

}  // namespace bl
