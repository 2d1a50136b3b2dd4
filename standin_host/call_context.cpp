// The per-thread context of one call into a deliverable: the log of host calls,
// the arrays the call created (the host destroys those not returned), and the
// raising of host errors through the loader's callback.
//
// onRaise() runs the callback with no object of its own alive, because a callback
// that unwinds by longjmp runs no destructors on the way out.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "mx_array.h"
#include "raise_hook.h"

namespace {

thread_local standin::CallContext* currentContext = nullptr;

bool isIdentifierPart(const char* begin, const char* end) {
    if (begin == end || !std::isalpha(static_cast<unsigned char>(*begin))) return false;
    for (const char* c = begin; c != end; ++c)
        if (!std::isalnum(static_cast<unsigned char>(*c)) && *c != '_') return false;
    return true;
}

// The host's form of an error identifier: "component:mnemonic", two or more
// parts, each a letter followed by letters, digits or underscores.
bool isWellFormedIdentifier(const char* identifier) {
    int parts = 0;
    for (const char* part = identifier;; ++part) {
        const char* end = part;
        while (*end != ':' && *end != '\0') ++end;
        if (!isIdentifierPart(part, end)) return false;
        ++parts;
        if (*end == '\0') return parts >= 2;
        part = end;
    }
}

}  // namespace

namespace standin {

std::string HostCall::text() const {
    std::string text = function + "(" + (arguments.empty() ? array : arguments) + ")";
    if (!arguments.empty() && !array.empty()) text += " -> " + array;
    return text;
}

CallContext::CallContext(const mxArray* const* inputs, int inputCount, RaiseCallback raise,
                         void* raiseData)
    : inputs_(inputs),
      inputCount_(inputCount),
      raise_(raise),
      raiseData_(raiseData),
      previous_(currentContext) {
    previousHook_ = exchangeRaiseHook(RaiseHook{onRaise, this});
    currentContext = this;
}

CallContext::~CallContext() {
    currentContext = previous_;
    exchangeRaiseHook(previousHook_);
    destroyCreated();
}

CallContext* CallContext::current() noexcept { return currentContext; }

std::string CallContext::roleOf(const mxArray* array) const {
    if (array == nullptr) return {};
    for (int k = 0; k < inputCount_; ++k)
        if (inputs_[k] == array) return "in" + std::to_string(k + 1);
    const auto made = std::find(ordinal_.begin(), ordinal_.end(), array);
    if (made != ordinal_.end() && isCreated(array))
        return "new" + std::to_string(made - ordinal_.begin() + 1);
    return "other";
}

void CallContext::record(const char* function, const mxArray* array, std::string arguments) {
    log_.push_back(HostCall{function, roleOf(array), std::move(arguments)});
}

void CallContext::adoptCreated(ArrayPtr array) {
    ordinal_.push_back(array.get());
    created_.push_back(std::move(array));
}

bool CallContext::isCreated(const mxArray* array) const {
    return std::any_of(created_.begin(), created_.end(),
                       [array](const ArrayPtr& held) { return held.get() == array; });
}

ArrayPtr CallContext::takeCreated(const mxArray* array) {
    const auto held = std::find_if(created_.begin(), created_.end(),
                                   [array](const ArrayPtr& a) { return a.get() == array; });
    if (held == created_.end()) return nullptr;
    ArrayPtr taken = std::move(*held);
    created_.erase(held);
    return taken;
}

bool CallContext::destroyIfCreated(mxArray* array) { return takeCreated(array) != nullptr; }

int CallContext::destroyCreated() {
    const int count = static_cast<int>(created_.size());
    created_.clear();
    return count;
}

void CallContext::fault(std::string description) { faults_.push_back(std::move(description)); }

void CallContext::onRaise(const char* function, const char* identifier, const char* message,
                          void* data) {
    auto* context = static_cast<CallContext*>(data);
    context->record(function, nullptr, identifier);
    if (*identifier != '\0' && !isWellFormedIdentifier(identifier))
        context->fault(std::string("malformed error identifier \"") + identifier + "\"");
    context->raised_ = true;
    context->errorIdentifier_ = identifier;
    context->errorMessage_ = message;
    // From here on nothing of ours may be alive: the callback may longjmp.
    context->raise_(context->errorIdentifier_.c_str(), context->errorMessage_.c_str(),
                    context->raiseData_);
}

}  // namespace standin
