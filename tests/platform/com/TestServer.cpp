// An in-process server library with one class, registered by the regsvr tool in the tests.
#include "TestServer.h"

#include "platform/com/Com.h"
#include "platform/com/Registry.h"
#include "platform/win32/ModulePath.h"
#include "platform/win32/Text.h"

// Only CLSID_TestCounter gets a factory; any other class returns CLASS_E_CLASSNOTAVAILABLE with
// *out already cleared. The factory takes one reference, is queried for the caller's interface,
// and then drops that reference. On success the caller holds the only reference left; on a failed
// query the temporary reference is still dropped.
extern "C" HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* out) {
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (clsid != CLSID_TestCounter)
        return CLASS_E_CLASSNOTAVAILABLE;
    auto* factory = new platform::CClassFactory(&platform::CreateCUnknown<TestCounter>);
    factory->AddRef();
    const HRESULT hr = factory->QueryInterface(iid, out);
    factory->Release();
    return hr;
}

extern "C" HRESULT DllCanUnloadNow() {
    // Returns S_OK only when no object counted by CUnknown remains and no client holds the server
    // lock; otherwise S_FALSE keeps the library loaded.
    return CUnknown::ObjectCount() == 0 && !platform::CClassFactory::ServerLocked() ? S_OK : S_FALSE;
}

extern "C" HRESULT DllRegisterServer() {
    // Finds the library's own file from the address of one of its functions; without a path,
    // registration fails.
    const auto self = platform::ModuleFileOf(reinterpret_cast<const void*>(&DllRegisterServer));
    if (!self)
        return SELFREG_E_CLASS;
    // The && skips the ThreadingModel write once the path write fails, and either failure becomes
    // SELFREG_E_CLASS.
    const bool ok = platform::com::WriteClassValue(CLSID_TestCounter, L"InprocServer32",
                                                   platform::FromUtf8(self->string())) &&
                    platform::com::WriteClassValue(CLSID_TestCounter, L"ThreadingModel", L"Both");
    return ok ? S_OK : SELFREG_E_CLASS;
}

extern "C" HRESULT DllUnregisterServer() {
    return platform::com::RemoveClass(CLSID_TestCounter) ? S_OK : SELFREG_E_CLASS;
}
