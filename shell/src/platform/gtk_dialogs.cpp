/*
 * Shows native choosers and confirmations and hands the answer back as a plain return value,
 * whichever thread asked. Each dialog method packs its widget set-up into a callback for
 * runOnMain, which runs it on the main thread and blocks until an answer comes. The response
 * handlers turn GTK's response code into that answer and free their own state. PendingDialogs is
 * shared by waiting workers and the stopping shell: once cancelAll has run, waits in progress end
 * with an error and later worker calls are turned away.
 */
#include "platform/gtk_dialogs.h"

#include <future>
#include <memory>
#include <mutex>

namespace velmora::platform {

namespace {

// A dialog is opened on the main thread and answers through `done` exactly once.
template <typename Answer>
using Opener = std::function<void(std::function<void(Answer)> done)>;

template <typename Answer>
Answer noDisplay() {
  Answer answer;
  answer.error = "no display available for a native dialog";
  return answer;
}

template <typename Answer>
Answer closedAnswer() {
  Answer answer;
  answer.error = "the window was closed";
  return answer;
}

// Runs `open` on the main thread and waits for its answer. From a worker thread that is a
// plain wait while the main loop shows the dialog; the wait is registered with `pending`
// so that a shell stopping meanwhile can answer it. On the main thread itself (a main
// command, or the command-line host, where no loop runs yet) a nested loop runs until the
// dialog answers, so the window keeps drawing meanwhile.
template <typename Answer>
Answer runOnMain(std::thread::id mainThread, PendingDialogs& pending, const Opener<Answer>& open) {
  if (std::this_thread::get_id() == mainThread) {
    // The command-line host starts GTK only when a dialog is really needed.
    if (!gtk_init_check(nullptr, nullptr)) return noDisplay<Answer>();
    auto result = std::make_shared<std::optional<Answer>>();
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    open([result, loop](Answer a) {
      *result = std::move(a);
      g_main_loop_quit(loop);
    });
    // A callback that answered before returning has already called quit, which a loop not yet
    // running would forget; running it then would never end.
    if (!result->has_value()) g_main_loop_run(loop);
    g_main_loop_unref(loop);
    return std::move(**result);
  }

  // Two sides may answer, the dialog and a cancel, but a promise takes one value; call_once lets
  // the first win and drops the second.
  struct Waiter {
    std::promise<Answer> promise;
    std::once_flag settled;
  };
  // Shared because a cancelled worker returns while its dialog may still be open and answer later.
  auto waiter = std::make_shared<Waiter>();
  auto settle = [waiter](Answer a) {
    std::call_once(waiter->settled, [&] { waiter->promise.set_value(std::move(a)); });
  };
  std::future<Answer> future = waiter->promise.get_future();
  // Registered before the dialog is queued, so a stop that comes in between finds this wait; a
  // refusal here means nothing was queued.
  const auto ticket = pending.add([settle] { settle(closedAnswer<Answer>()); });
  if (!ticket) return closedAnswer<Answer>();

  // Holds copies of open and settle: after a cancel this call can return before the main loop gets
  // to the task.
  auto task = new std::function<void()>([open, settle] { open(settle); });
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      task, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  Answer answer = future.get();
  pending.remove(*ticket);
  return answer;
}

struct ChooserCall {
  std::function<void(PathAnswer)> done;
};

// Takes back the call that showChooser allocated, so it is freed when this returns. A response
// other than accept, such as Cancel, leaves both path and error unset.
void onChooserResponse(GtkNativeDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<ChooserCall> call(static_cast<ChooserCall*>(data));
  PathAnswer answer;
  if (response == GTK_RESPONSE_ACCEPT) {
    gchar* filename = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
    if (filename) {
      answer.path = std::string(filename);
      g_free(filename);
    } else {
      answer.error = "the chosen location is not on this computer's file system";
    }
  }
  g_object_unref(dialog);
  call->done(std::move(answer));
}

void showChooser(GtkFileChooserNative* chooser, std::function<void(PathAnswer)> done) {
  g_signal_connect(chooser, "response", G_CALLBACK(onChooserResponse), new ChooserCall{std::move(done)});
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

// gtk_dialog_add_button reads "_" as a mnemonic marker; the label is shown as given.
std::string literalLabel(const std::string& label) {
  std::string out;
  for (char c : label) {
    // "a_b" goes in as "a__b" and shows as "a_b".
    if (c == '_') out += '_';
    out += c;
  }
  return out;
}

}  // namespace

// Tickets count up from 0, so callers test the optional and not the number: the first wait gets
// ticket 0, which is valid.
std::optional<unsigned long> PendingDialogs::add(std::function<void()> cancel) {
  std::lock_guard lock(mutex_);
  if (closed_) return std::nullopt;
  waiters_.emplace(next_, std::move(cancel));
  return next_++;
}

void PendingDialogs::remove(unsigned long ticket) {
  std::lock_guard lock(mutex_);
  waiters_.erase(ticket);
}

// Closing and taking the list happen under one lock, so a wait is either in the list taken here or
// refused by add. The cancels run with the lock released, since a woken worker goes on to call
// remove, which then finds nothing to erase.
void PendingDialogs::cancelAll() {
  std::map<unsigned long, std::function<void()>> waiting;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    waiting.swap(waiters_);
  }
  for (auto& [ticket, cancel] : waiting) cancel();
}

GtkDialogs::GtkDialogs(std::function<GtkWindow*()> parent)
    : parent_(std::move(parent)), mainThread_(std::this_thread::get_id()) {}

void GtkDialogs::cancelPending() { pending_.cancelAll(); }

PathAnswer GtkDialogs::pickFolder(const std::string& title, const std::optional<std::string>& defaultPath) {
  // Copied, as the strings are by [=], so the task depends neither on this object nor on the
  // caller's arguments if it runs after a cancel.
  auto parent = parent_;
  return runOnMain<PathAnswer>(mainThread_, pending_, [=](std::function<void(PathAnswer)> done) {
    GtkFileChooserNative* chooser =
        gtk_file_chooser_native_new(title.c_str(), parent ? parent() : nullptr,
                                    GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Select", "_Cancel");
    gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(chooser), TRUE);
    if (defaultPath && !defaultPath->empty()) {
      gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), defaultPath->c_str());
    }
    showChooser(chooser, std::move(done));
  });
}

PathAnswer GtkDialogs::saveFile(const std::string& title, const std::string& defaultName) {
  auto parent = parent_;
  return runOnMain<PathAnswer>(mainThread_, pending_, [=](std::function<void(PathAnswer)> done) {
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
        title.c_str(), parent ? parent() : nullptr, GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", "_Cancel");
    gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(chooser), TRUE);
    gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(chooser), TRUE);
    gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), defaultName.c_str());
    showChooser(chooser, std::move(done));
  });
}

ConfirmAnswer GtkDialogs::confirm(const std::string& title, const std::string& message,
                                  const std::string& confirmLabel) {
  auto parent = parent_;
  return runOnMain<ConfirmAnswer>(mainThread_, pending_, [=](std::function<void(ConfirmAnswer)> done) {
    // The message goes in as an argument to "%s", so a percent sign in it is shown as typed.
    GtkWidget* box = gtk_message_dialog_new(parent ? parent() : nullptr,
                                            static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                            GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s", message.c_str());
    gtk_window_set_title(GTK_WINDOW(box), title.c_str());
    gtk_dialog_add_button(GTK_DIALOG(box), "Cancel", GTK_RESPONSE_CANCEL);
    gtk_dialog_add_button(GTK_DIALOG(box), literalLabel(confirmLabel).c_str(), GTK_RESPONSE_ACCEPT);
    // Pressing Enter straight away declines, as does closing the box: only the accept response
    // sets confirmed.
    gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_CANCEL);
    auto* call = new std::function<void(ConfirmAnswer)>(std::move(done));
    g_signal_connect(box, "response", G_CALLBACK(+[](GtkDialog* dialog, gint response, gpointer data) {
                       std::unique_ptr<std::function<void(ConfirmAnswer)>> answer(
                           static_cast<std::function<void(ConfirmAnswer)>*>(data));
                       gtk_widget_destroy(GTK_WIDGET(dialog));
                       ConfirmAnswer result;
                       result.confirmed = response == GTK_RESPONSE_ACCEPT;
                       (*answer)(std::move(result));
                     }),
                     call);
    gtk_widget_show(box);
  });
}

}  // namespace velmora::platform
