// ClsDisplayFont and ClsFontString: the application thread's view of fonts. Handles of one file and
// size share one ClsFont through a counted static cache, which keeps the last few fonts released open;
// strings keep their measures until their text or font changes.
#include "draw/font.h"

// The lists are made before the release and gone after it: a handle released late in the program's exit
// finds them whole or emptied.
ClsList<ClsDisplayFont::Shared*> ClsDisplayFont::s_fonts;
ClsList<ClsDisplayFont::Shared*> ClsDisplayFont::s_idle;
// Made after both, so gone before them: the idle fonts close when the program ends.
ClsDisplayFont::IdleRelease ClsDisplayFont::s_idle_release;

ClsDisplayFont::IdleRelease::~IdleRelease()
{
    while (!s_idle.IsEmpty()) {
        Shared* idle = s_idle.RemoveHead();
        s_fonts.RemoveValue(idle);
        delete idle;
    }
}

bool ClsDisplayFont::Cache(ClsString const& path, int size)
{
    if (m_pFont == nullptr)
        Bind(path, size);
    return true;
}

void ClsDisplayFont::Bind(ClsString const& path, int size)
{
    m_size = size;
    Shared* shared = nullptr;
    for (auto* node = s_fonts.GetHead(); node != nullptr && shared == nullptr; node = node->m_next) {
        if (node->m_value->size == size && node->m_value->path == path)
            shared = node->m_value;
    }
    if (shared == nullptr) {
        shared = new Shared;
        shared->path = path;
        shared->size = size;
        shared->font.Init(path, size);
        s_fonts.AddTail(shared);
    } else if (shared->count == 0) {
        s_idle.RemoveValue(shared);
    }
    ++shared->count;
    m_pShared = shared;
    m_pFont = &shared->font;
    m_path.Free();
}

bool ClsDisplayFont::Uncache()
{
    if (m_pShared != nullptr)
        m_path = m_pShared->path;
    Release();
    return true;
}

void ClsDisplayFont::Release()
{
    Shared* shared = m_pShared;
    m_pShared = nullptr;
    m_pFont = nullptr;
    Drop(shared);
}

void ClsDisplayFont::Drop(Shared* shared)
{
    if (shared == nullptr || --shared->count > 0)
        return;
    s_idle.AddTail(shared);
    if (s_idle.GetCount() <= s_idle_fonts)
        return;
    Shared* oldest = s_idle.RemoveHead();
    s_fonts.RemoveValue(oldest);
    delete oldest;
}

bool ClsDisplayFont::SetSize(int size)
{
    if (size == m_size)
        return true;
    if (m_pShared == nullptr) {
        if (m_path.IsEmpty())
            return false;
        Bind(m_path, size);
        return true;
    }
    // The new share is taken before the old one goes, so the old font stays open while its path is read.
    Shared* old = m_pShared;
    Bind(old->path, size);
    Drop(old);
    return true;
}

int ClsDisplayFont::Width(ClsString const& text) const { return m_pFont ? int(m_pFont->Width(text)) : 0; }
int ClsDisplayFont::Height(ClsString const& text) const { return m_pFont ? int(m_pFont->Height(text)) : 0; }
int ClsDisplayFont::Width(unsigned long code) const { return m_pFont ? int(m_pFont->Width(code)) : 0; }
int ClsDisplayFont::Height() const { return m_pFont ? int(m_pFont->Height()) : 0; }

int ClsDisplayFont::HeightWrapped(ClsString const& text, int width) const
{
    return m_pFont ? int(m_pFont->HeightWrapped(text, float(width))) : 0;
}

void ClsFontString::setFont(ClsPointer<ClsDisplayFont> font)
{
    if (font == m_font)
        return;
    m_font = std::move(font);
    Measure();
}

void ClsFontString::setFont(ClsDisplayFont& font)
{
    if (m_font.GetData() == &font)
        return;
    m_font.Attach(&font);
    Measure();
}

ClsFontString& ClsFontString::operator=(ClsString const& text)
{
    if (text == m_text)
        return *this;
    m_text = text;
    if (m_font)
        Measure();
    return *this;
}

void ClsFontString::Measure()
{
    m_width = m_font ? m_font->Width(m_text) : 0;
    m_height = m_font ? m_font->Height(m_text) : 0;
}
