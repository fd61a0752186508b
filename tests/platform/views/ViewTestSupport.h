// Shared pieces of the view-system tests: a temporary bundle folder with resources, the run loop, pixels.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/core/Bundle.h"
#include "platform/runloop/RunLoop.h"
#include "platform/layout/Nib.h"
#include "platform/views/HIToolbox.h"

// A bundle in a fresh temporary folder: Info.plist with the identifier and an empty Resources/ folder.
class TempBundle {
public:
    explicit TempBundle(const std::string& identifier = "org.kordel.test.views")
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "kordel-views-XXXXXX").string();
        mRoot = mkdtemp(pattern.data()) ? pattern : std::string();
        mPath = mRoot + "/Test.bundle";
        std::filesystem::create_directories(mPath + "/Resources");
        std::ofstream(mPath + "/Info.plist")
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
               "<key>CFBundleIdentifier</key><string>"
            << identifier << "</string></dict></plist>\n";
    }
    ~TempBundle()
    {
        if (mBundle) CFRelease(mBundle);
        std::error_code ignored;
        std::filesystem::remove_all(mRoot, ignored);
    }
    void Write(const std::string& name, const std::string& bytes)
    {
        std::ofstream(mPath + "/Resources/" + name, std::ios::binary) << bytes;
    }
    void Copy(const std::string& from, const std::string& name)
    {
        std::filesystem::copy_file(from, mPath + "/Resources/" + name, std::filesystem::copy_options::overwrite_existing);
    }
    CFBundleRef Bundle()
    {
        if (!mBundle) {
            CFURLRef url = CFURLCreateFromFileSystemRepresentation(nullptr, reinterpret_cast<const uint8_t*>(mPath.c_str()),
                                                                   CFIndex(mPath.size()), true);
            mBundle = CFBundleCreate(nullptr, url);
            CFRelease(url);
        }
        return mBundle;
    }
    const std::string& Path() const { return mPath; }
    std::string Resources() const { return mPath + "/Resources"; }

private:
    std::string mRoot, mPath;
    CFBundleRef mBundle = nullptr;
};

inline std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string Fixture(const std::string& name) { return std::string(KORDEL_VIEWS_FIXTURES) + "/" + name; }

// Runs what the current run loop has due (posted redraws, queued events), a few turns.
inline void Pump(int turns = 3)
{
    for (int i = 0; i < turns; ++i) KRunLoopRunOnce(KRunLoopGetCurrent(), 0);
}

// 0xRRGGBB of a window pixel.
inline uint32_t WindowPixel(WindowRef window, int x, int y)
{
    CGImageRef image = KWindowCopyImage(window);
    uint32_t p = KCGImageGetPixel(image, size_t(x), size_t(y)) & 0xFFFFFF;
    CGImageRelease(image);
    return p;
}

inline CFStringRef Str(const char* s) { return CFStringCreateWithCString(nullptr, s, kCFStringEncodingUTF8); }

// A layout with the same views in a window of each kind: "plain" (non-composited) and "comp" (composited),
// titled titlePrefix + name.
inline std::string BothKinds(const std::string& size, const std::string& titlePrefix, const std::string& views)
{
    return "<layout>\n<window name=\"plain\" " + size + " title=\"" + titlePrefix + "plain\">\n" + views +
           "</window>\n<window name=\"comp\" " + size + " compositing=\"true\" title=\"" + titlePrefix +
           "comp\">\n" + views + "</window>\n</layout>\n";
}

// A view class of the tests' own, without a C++ object (the view is its own instance), that receives its
// draw events; handler answers the construct event through AnswerConstruct.
inline OSStatus AnswerConstruct(EventRef e)
{
    if (GetEventKind(e) != kEventHIObjectConstruct) return noErr;
    HIObjectRef self = nullptr;
    GetEventParameter(e, kEventParamHIObjectInstance, typeHIObjectRef, nullptr, sizeof self, nullptr, &self);
    void* instance = self;
    return SetEventParameter(e, kEventParamHIObjectInstance, typeVoidPtr, sizeof instance, &instance);
}

inline void RegisterDrawingClass(const char* classID, EventHandlerProcPtr handler)
{
    static const EventTypeSpec events[] = {{kEventClassHIObject, kEventHIObjectConstruct},
                                           {kEventClassHIObject, kEventHIObjectInitialize},
                                           {kEventClassHIObject, kEventHIObjectDestruct},
                                           {kEventClassControl, kEventControlDraw}};
    CFStringRef id = Str(classID);
    if (!KHIObjectIsClassRegistered(id)) HIObjectRegisterSubclass(id, kHIViewClassID, 0, handler, 4, events, nullptr, nullptr);
    CFRelease(id);
}
