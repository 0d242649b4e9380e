/*
 * Handles the target requests a phone sends. Adding or editing goes in two hops: the pane is
 * resolved on the injection executor, then the store changes on the main executor, which replies.
 * Removing and reordering go straight to the main executor. Pane listings run on the store's tmux
 * queue, and repeated requests share one listing. Each hop holds only a ClientRef, so the store
 * still changes after the phone has gone, and replies are sent through link_.replies().
 */
#include "QuibHost/Server/TargetHandler.hpp"

namespace quib {

namespace {

HostMessage toast(std::string text) { return HostMessage{HostMessage::Toast{std::move(text)}}; }
HostMessage error(std::string text) { return HostMessage{HostMessage::Error{std::move(text)}}; }

// Comma-joins names: {"a", "b", "c"} gives "a, b, c", and an empty list gives "".
std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (const auto& name : names) text += (text.empty() ? "" : ", ") + name;
    return text;
}

// What a change of the list tells the phone: `done` as a toast, or, when the list could not be
// saved, as an error that says so: the change holds only until the host restarts.
HostMessage told(const TargetStoreService& store, const std::string& done) {
    // A change that was made but not saved is still reported, as an error whose text starts with
    // the same words the toast would have used.
    if (auto why = store.saveFailure()) return error(done + ", but it couldn't be saved: " + *why);
    return toast(done);
}

}  // namespace

TargetHandler::TargetHandler(ServerLink link, Config config) : link_(std::move(link)), config_(std::move(config)) {}

void TargetHandler::add(QuibTarget target, const ClientPtr& client) {
    // Resolving must finish before the store changes, so the store change is posted from inside
    // the resolve step. That keeps every store mutation on the main executor.
    link_.post(config_.injection, [this, target = std::move(target), to = ClientRef(client)]() mutable {
        auto resolved = config_.targets->resolvingPane(std::move(target));
        link_.post(*config_.main, [this, resolved = std::move(resolved), to] {
            const auto outcome = config_.targets->add(resolved);
            if (const auto* refusal = outcome.refusal()) {
                link_.replies().reply(to, error(*refusal));
                return;
            }
            // The same text goes to note() and, as a toast or error, to the phone.
            const std::string text = "Added " + outcome.target()->name;
            link_.replies().note(text);
            link_.replies().reply(to, told(*config_.targets, text));
        });
    });
}

void TargetHandler::update(QuibTarget target, const ClientPtr& client) {
    link_.post(config_.injection, [this, target = std::move(target), to = ClientRef(client)]() mutable {
        auto resolved = config_.targets->resolvingPane(std::move(target));
        link_.post(*config_.main, [this, resolved = std::move(resolved), to] {
            const auto outcome = config_.targets->update(resolved);
            if (const auto* refusal = outcome.refusal()) {
                link_.replies().reply(to, error(*refusal));
                return;
            }
            link_.replies().note("Edited " + outcome.target()->name);
            link_.replies().reply(to, told(*config_.targets, "Saved " + outcome.target()->name));
        });
    });
}

void TargetHandler::addAll(std::vector<QuibTarget> targets, const ClientPtr& client) {
    link_.post(config_.injection, [this, targets = std::move(targets), to = ClientRef(client)]() mutable {
        // Each target is resolved in place, and the whole vector then moves on to the main
        // executor, keeping the upload's order.
        for (auto& target : targets) target = config_.targets->resolvingPane(std::move(target));
        link_.post(*config_.main,
                   [this, resolved = std::move(targets), to]() mutable { added(std::move(resolved), to); });
    });
}

void TargetHandler::added(std::vector<QuibTarget> resolved, const ClientRef& to) {
    std::vector<std::string> names;
    std::vector<std::string> refusals;
    // addAll gives one outcome per target, each holding either the stored target or a refusal.
    for (const auto& outcome : config_.targets->addAll(std::move(resolved))) {
        if (const auto* stored = outcome.target()) names.push_back(stored->name);
        else refusals.push_back(*outcome.refusal());
    }
    if (!names.empty()) {
        link_.replies().note("Added " + joined(names));
        // One name gives "Added a". Three give "Added 3: a, b, c".
        const std::string count = names.size() == 1 ? "" : std::to_string(names.size()) + ": ";
        link_.replies().reply(to, told(*config_.targets, "Added " + count + joined(names)));
    }
    // A mixed batch sends both a toast or error for the added targets and an error for the refused
    // ones.
    if (refusals.empty()) return;
    std::string text = refusals.front();
    // Only the first refusal is spelled out. Three refusals give "<first> (+2 more)".
    if (refusals.size() > 1) text += " (+" + std::to_string(refusals.size() - 1) + " more)";
    link_.replies().reply(to, error(std::move(text)));
}

void TargetHandler::remove(const std::string& id, const ClientPtr& client) {
    link_.post(*config_.main, [this, id, to = ClientRef(client)] {
        // The target is looked up before removal, so its name can still appear in the reply. An
        // unknown id only gets an error.
        const auto target = config_.targets->target(id);
        if (!target) {
            link_.replies().reply(to, error("That target no longer exists"));
            return;
        }
        config_.targets->remove({id});
        const std::string text = "Removed " + target->name;
        link_.replies().note(text);
        link_.replies().reply(to, told(*config_.targets, text));
    });
}

void TargetHandler::reorder(std::vector<std::string> ids) {
    // No reply is sent. The store takes the ids as given.
    link_.post(*config_.main, [this, ids = std::move(ids)] { config_.targets->setOrder(ids); });
}

void TargetHandler::requestPanes(const ClientPtr& client) {
    // join() is false when a listing is already queued and not yet started. That listing answers
    // this client too, so nothing more is posted.
    if (!client->panesRequest->join()) return;
    link_.post(config_.targets->tmuxQueue(), [this, to = ClientRef(client), request = client->panesRequest] {
        (void)request->start();
        listPanes(to);
    });
}

void TargetHandler::listPanes(const ClientRef& to) {
    auto found = config_.targets->listPanes();
    // With no listing (no tmux), the phone gets an empty Panes and the store is left unchanged.
    if (!found) {
        link_.replies().reply(to, HostMessage{HostMessage::Panes{}});
        return;
    }
    auto panes = std::move(*found);
    std::vector<TmuxPane> listed;
    for (const auto& pane : panes) listed.push_back(TmuxPane{pane.id, pane.spec, pane.command, pane.path});
    link_.replies().reply(to, HostMessage{HostMessage::Panes{std::move(listed)}});
    // Reconciling runs on the main executor after the reply is queued, using the same panes the
    // phone was sent.
    link_.post(*config_.main,
               [this, panes = std::move(panes)] { config_.targets->reconcile(panes, false, false, false); });
}

}  // namespace quib
