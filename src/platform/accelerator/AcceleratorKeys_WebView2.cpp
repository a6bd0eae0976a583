// The browser's accelerator-key event, the only place that speaks to the browser's COM interfaces. Built only
// where the browser's SDK is installed (see the BRNNCK_WEBVIEW2 option): the native Windows build. Interface ids
// come from the SDK's declarations (__uuidof), so no separate id library is linked.
#include "platform/AcceleratorKeys.h"

#include <windows.h>

#include <WebView2.h>

#include <atomic>
#include <utility>

namespace Brennick::Platform
{
namespace
{
template <typename Interface> struct ComPointer
{
    Interface* pointer = nullptr;
    ComPointer() = default;
    ComPointer (const ComPointer&) = delete;
    ComPointer& operator= (const ComPointer&) = delete;
    ~ComPointer()
    {
        if (pointer != nullptr)
            pointer->Release();
    }
    Interface** put() { return &pointer; }
    Interface* operator->() const { return pointer; }
    explicit operator bool() const { return pointer != nullptr; }
};

class Event final : public AcceleratorKeyEvent
{
public:
    explicit Event (ICoreWebView2AcceleratorKeyPressedEventArgs& arguments)
        : arguments (arguments)
    {
    }

    std::optional<AcceleratorKeyReading> read() override
    {
        COREWEBVIEW2_KEY_EVENT_KIND kind{};
        UINT virtualKey = 0;
        COREWEBVIEW2_PHYSICAL_KEY_STATUS status{};
        if (FAILED (arguments.get_KeyEventKind (&kind)) || FAILED (arguments.get_VirtualKey (&virtualKey)) ||
            FAILED (arguments.get_PhysicalKeyStatus (&status)))
            return std::nullopt;
        const bool down =
            kind == COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN || kind == COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN;
        return AcceleratorKeyReading{down, std::uint32_t (virtualKey), status.WasKeyDown != FALSE};
    }

    bool markHandled() override { return SUCCEEDED (arguments.put_Handled (TRUE)); }

private:
    ICoreWebView2AcceleratorKeyPressedEventArgs& arguments;
};

// The browser holds a reference to the handler; the hook holds another, so a late event after removal finds it.
class Handler final : public ICoreWebView2AcceleratorKeyPressedEventHandler
{
public:
    explicit Handler (std::function<void (AcceleratorKeyEvent&)> onKey)
        : onKey (std::move (onKey))
    {
    }

    HRESULT STDMETHODCALLTYPE QueryInterface (REFIID id, void** result) override
    {
        if (result == nullptr)
            return E_POINTER;
        if (id == __uuidof(IUnknown) || id == __uuidof(ICoreWebView2AcceleratorKeyPressedEventHandler))
        {
            *result = static_cast<ICoreWebView2AcceleratorKeyPressedEventHandler*> (this);
            AddRef();
            return S_OK;
        }
        *result = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        const ULONG left = --references;
        if (left == 0)
            delete this;
        return left;
    }

    HRESULT STDMETHODCALLTYPE Invoke (ICoreWebView2Controller*,
                                      ICoreWebView2AcceleratorKeyPressedEventArgs* arguments) override
    {
        if (arguments != nullptr && onKey)
        {
            Event event (*arguments);
            onKey (event);
        }
        return S_OK;
    }

    void forget() { onKey = nullptr; }

private:
    std::atomic<ULONG> references{1};
    std::function<void (AcceleratorKeyEvent&)> onKey;
};

class Hook final : public AcceleratorKeyHook
{
public:
    Hook (ICoreWebView2Controller& controller, Handler& handler, EventRegistrationToken token)
        : browser (controller)
        , handler (handler)
        , token (token)
    {
    }
    ~Hook() override
    {
        browser.remove_AcceleratorKeyPressed (token);
        handler.forget();
        handler.Release();
    }
    void* controller() const override { return &browser; }

private:
    ICoreWebView2Controller& browser;
    Handler& handler;
    EventRegistrationToken token;
};

// Failures along the way leave the browser's own keys as they were.
void disableBrowserAcceleratorKeys (ICoreWebView2Controller& controller)
{
    ComPointer<ICoreWebView2> browser;
    ComPointer<ICoreWebView2Settings> settings;
    ComPointer<ICoreWebView2Settings3> settings3;
    if (FAILED (controller.get_CoreWebView2 (browser.put())) || ! browser)
        return;
    if (FAILED (browser->get_Settings (settings.put())) || ! settings)
        return;
    if (FAILED (
            settings->QueryInterface (__uuidof(ICoreWebView2Settings3), reinterpret_cast<void**> (settings3.put()))) ||
        ! settings3)
        return;
    settings3->put_AreBrowserAcceleratorKeysEnabled (FALSE);
}
}

bool acceleratorKeysAvailable()
{
    return true;
}

std::unique_ptr<AcceleratorKeyHook> hookAcceleratorKeys (void* controllerPointer,
                                                         std::function<void (AcceleratorKeyEvent&)> onKey)
{
    if (controllerPointer == nullptr)
        return nullptr;
    auto& controller = *static_cast<ICoreWebView2Controller*> (controllerPointer);
    disableBrowserAcceleratorKeys (controller);

    auto* handler = new Handler (std::move (onKey));
    EventRegistrationToken token{};
    if (FAILED (controller.add_AcceleratorKeyPressed (handler, &token)))
    {
        handler->Release();
        return nullptr;
    }
    return std::make_unique<Hook> (controller, *handler, token);
}
}
