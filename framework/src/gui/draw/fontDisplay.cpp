// ClsDisplayFont and ClsFontString: the application thread's view of fonts. Handles of one file and
// size share one ClsFont through a counted static cache, which keeps the last few fonts released open;
// strings keep their measures until their text or font changes.
#include "draw/font.h"

// The idle list outlives the cache: a handle released late in the program's exit finds both or neither.
ClsList<ClsDisplayFont::Key> ClsDisplayFont::s_idle;
ClsMap<ClsDisplayFont::Key, ClsDisplayFont::Entry> ClsDisplayFont::s_cache;
// Made after both, so gone before them: the idle fonts close when the program ends.
ClsDisplayFont::IdleRelease ClsDisplayFont::s_idle_release;

ClsDisplayFont::IdleRelease::~IdleRelease()
{
    while (!s_idle.IsEmpty()) {
        if (auto* node = s_cache.Lookup(s_idle.RemoveHead())) {
            delete node->m_value.font;
            s_cache.Remove(node);
        }
    }
}

unsigned long HashKey(ClsDisplayFont::Key const& key)
{
    return HashKey(key.path) * static_cast<unsigned long>(key.size);
}

bool ClsDisplayFont::Cache(ClsString const& path, int size)
{
    if (m_pFont != nullptr)
        return true;
    m_path = path;
    m_size = size;
    Key key {path, size};
    if (auto* node = s_cache.Lookup(key)) {
        if (node->m_value.count++ == 0)
            s_idle.RemoveValue(key);
        m_pFont = node->m_value.font;
        return true;
    }
    m_pFont = new ClsFont();
    m_pFont->Init(path, size);
    s_cache.Insert(key, Entry {1, m_pFont});
    return true;
}

bool ClsDisplayFont::Uncache()
{
    if (m_pFont == nullptr)
        return true;
    m_pFont = nullptr;
    auto* node = s_cache.Lookup(Key {m_path, m_size});
    if (node == nullptr || --node->m_value.count > 0)
        return true;
    s_idle.AddTail(Key {m_path, m_size});
    if (s_idle.GetCount() <= s_idle_fonts)
        return true;
    auto* oldest = s_cache.Lookup(s_idle.RemoveHead());
    if (oldest != nullptr) {
        delete oldest->m_value.font;
        s_cache.Remove(oldest);
    }
    return true;
}

bool ClsDisplayFont::SetSize(int size)
{
    if (size == m_size)
        return true;
    if (m_path.IsEmpty())
        return false;
    Uncache();
    return Cache(m_path, size);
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
