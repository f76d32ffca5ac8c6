// The one-shot remote tasks: a connection of their own, one request, one result, off the UI thread.
#include <unistd.h>

#include <utility>

#include "core/paths.h"
#include "core/thrown.h"
#include "remote/jobs/jobs.h"

namespace bl {

namespace {

constexpr Text LINK_NOT_REPLACED{
    "{} is a link on the server: sending the copy back would replace the link with a plain file, so nothing was "
    "sent.",
    "{} est un lien sur le serveur : renvoyer la copie remplacerait le lien par un fichier ordinaire, rien n'a donc "
    "ete envoye."};

RemoteTaskResult failed(RemoteTaskEnd end, std::string error) { return {end, std::move(error), {}}; }

RemoteTaskResult from_status(const Status& status) {
  return status ? RemoteTaskResult{} : failed(RemoteTaskEnd::Failed, status.error());
}

RemoteTaskResult from_outcome(const TransferOutcome& outcome) {
  if (outcome.kind == TransferKind::Done) return {};
  if (outcome.kind == TransferKind::Cancelled) return failed(RemoteTaskEnd::Cancelled, {});
  return failed(RemoteTaskEnd::Failed, outcome.error);
}

struct Runner {
  RemoteFs& fs;
  const CancelSignal& signal;

  RemoteTaskResult operator()(const ListRemoteFolder& list) const {
    Result<std::vector<RemoteEntry>> entries = fs.list_dir_cancellable(list.server_path, signal);
    if (listing_cancelled(entries)) return failed(RemoteTaskEnd::Cancelled, {});
    if (!entries) return failed(RemoteTaskEnd::Failed, std::move(entries.error()));
    return {RemoteTaskEnd::Done, {}, std::move(*entries)};
  }
  RemoteTaskResult operator()(const MakeRemoteFolder& make) const { return from_status(fs.create_dir(make.server_path)); }
  RemoteTaskResult operator()(const RenameRemoteItem& rename) const {
    return from_status(fs.rename(rename.from, rename.to));
  }
  RemoteTaskResult operator()(const FetchRemoteFile& fetch) const {
    ByteCounter counter{0};
    return from_outcome(fs.download(fetch.server_path, fetch.local_path, counter, signal));
  }
  RemoteTaskResult operator()(const SendRemoteFile& send) const {
    // The upload's temporary name would take the link's place; nobody is there to be asked.
    if (fs.is_link(send.server_path))
      return failed(RemoteTaskEnd::Failed, tr_filled(LINK_NOT_REPLACED, display_text(file_name(send.server_path))));
    ByteCounter counter{0};
    return from_outcome(fs.upload(send.local_path, send.server_path, counter, CancelSignal::never()));
  }
};

// The request on an open connection; a signal cancelled before it starts does nothing.
RemoteTaskResult run_request(RemoteFs& fs, const RemoteTaskRequest& request, const CancelSignal& signal) {
  if (signal.is_cancelled()) return failed(RemoteTaskEnd::Cancelled, {});
  return std::visit(Runner{fs, signal}, request);
}

RemoteTaskResult connect_and_run(const SharedRemoteOpener& open, const RemoteTaskRequest& request,
                                 const CancelSignal& signal) {
  Result<std::shared_ptr<RemoteFs>> fs = open();
  if (!fs) return failed(RemoteTaskEnd::NotConnected, std::move(fs.error()));
  return run_request(**fs, request, signal);
}

}  // namespace

RemoteTaskResult run_remote_task(const SharedRemoteOpener& open, const RemoteTaskRequest& request,
                                 const CancelSignal& signal) {
  RemoteTaskResult result;
  try {
    result = connect_and_run(open, request, signal);
  } catch (...) {
    result = failed(RemoteTaskEnd::Failed, thrown_text());
  }
  const auto* fetch = std::get_if<FetchRemoteFile>(&request);
  // A copy that is not whole goes before its end is told, so that nobody ever sees it.
  if (fetch && result.end != RemoteTaskEnd::Done) ::unlink(fetch->local_path.c_str());
  return result;
}

}  // namespace bl
