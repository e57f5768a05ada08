// The DocumentCalls entries that read the same for every engine whose typed table names its
// calls alike (getFileInstance, releaseFileInstance, openFile, closeFile, saveFile,
// suspendFile and the three ways back from a suspension): a screen's file object fills its
// table from these and adds only what its engine does its own way.
#pragma once

#include "app/document/document-calls.h"

/// The typed entry points by which an engine makes its instance, opens, saves, suspends and
/// takes a suspended document up again, for the engines whose calls have these shapes (the
/// word and presentation engines): `Handle` is the engine's instance, `Signature` its
/// signature record and `Format` the format its open answers. A screen's table of engine
/// calls extends it and fills it with its engine's functions.
template <typename Handle, typename Signature, typename Format> struct EngineLifecycleCalls {
    /// Resume, recover or abandon: the instance, the path, the password (may be null) and the
    /// signature recorded at suspension, which the engine writes again.
    using ResumeCall = ResultCode (*)(Handle*, const uint16_t*, const uint16_t*, Signature*);

    ResultCode (*getFileInstance)(const uint16_t* base, const uint16_t* folder, Handle** out);
    void (*releaseFileInstance)(Handle** file);
    ResultCode (*openFile)(Handle* file, const uint16_t* path, const uint16_t* password,
                           Signature* signature, Format* format);
    ResultCode (*saveFile)(Handle* file, Signature* signature);
    ResultCode (*suspendFile)(Handle* file);
    ResumeCall unsuspendFile;
    ResumeCall recoverSuspendedEdits;
    ResumeCall abandonSuspendedEdits;
};

template <typename EngineCalls, typename Handle, typename Signature> struct EngineDocumentCalls {
    static const EngineCalls& Engine(const void* engine) {
        return *static_cast<const EngineCalls*>(engine);
    }
    static Handle* File(void* handle) { return static_cast<Handle*>(handle); }
    static const uint16_t* Units(const EngineUnits* text) {
        return text != nullptr ? text->data() : nullptr;
    }

    static ResultCode makeInstance(const void* engine, const EngineUnits& folder, void** handle) {
        Handle* file = nullptr;
        const ResultCode rc = Engine(engine).getFileInstance(nullptr, folder.data(), &file);
        *handle = file;
        return rc;
    }
    static void releaseInstance(const void* engine, void** handle) {
        Handle* file = File(*handle);
        Engine(engine).releaseFileInstance(&file);
        *handle = file;
    }
    /// The open of an engine that also answers the format it found (not asked for here).
    static ResultCode openTellingFormat(const void* engine, void* handle, const EngineUnits& path,
                                        const EngineUnits* password, DocumentSignature* signature) {
        return WithEngineSignature<Signature>(signature, [&](Signature* s) {
            return Engine(engine).openFile(File(handle), path.data(), Units(password), s, nullptr);
        });
    }
    static void close(const void* engine, void* handle) {
        (void)Engine(engine).closeFile(File(handle));
    }
    static ResultCode save(const void* engine, void* handle, DocumentSignature* signature) {
        return WithEngineSignature<Signature>(
            signature, [&](Signature* s) { return Engine(engine).saveFile(File(handle), s); });
    }
    static ResultCode suspend(const void* engine, void* handle) {
        return Engine(engine).suspendFile(File(handle));
    }
    /// Resume, recover or abandon, for an engine with all three.
    static ResultCode resumeThreeWays(const void* engine, void* handle, DocumentResume kind,
                                      const EngineUnits& path, const EngineUnits* password,
                                      DocumentSignature* signature) {
        const EngineCalls& calls = Engine(engine);
        const auto call = kind == DocumentResume::kResume    ? calls.unsuspendFile
                          : kind == DocumentResume::kRecover ? calls.recoverSuspendedEdits
                                                             : calls.abandonSuspendedEdits;
        return WithEngineSignature<Signature>(signature, [&](Signature* s) {
            return call(File(handle), path.data(), Units(password), s);
        });
    }
};
