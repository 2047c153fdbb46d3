// Reports of the players: to the application's target, or to the log while there is none.
#include "playerReport.h"

#include "audio/audioPlayerUnit.h"
#include "log.h"

void ClsPlayerReporter::SetTarget(ClsPlayerReportTarget* target, ClsMessageLoop* loop)
{
    m_pTarget = target;
    m_pLoop.store(loop);
}

void ClsPlayerReporter::Attach(ClsAudioPlayerUnit* output)
{
    output->SetDeviceLostHandler([this] {
        // The device thread: flag the loss and hand it to the application loop. Posting allocates, which
        // the render path otherwise avoids, but no more audio is rendered once the device is gone.
        m_lost.store(true);
        if (ClsMessageLoop* loop = m_pLoop.load())
            loop->AddMessage(this, 0, nullptr, false, 100);
    });
}

void ClsPlayerReporter::ShowMessage(const ClsString& title, const ClsString& message)
{
    if (m_pTarget != nullptr)
        m_pTarget->ShowPlayerMessage(title, message);
    else
        Trace("%s: %s\n", static_cast<const char*>(title), static_cast<const char*>(message));
}

void ClsPlayerReporter::AskAudioProblem()
{
    if (m_pTarget != nullptr)
        m_pTarget->AskAudioProblem(s_audio_problem_title, s_audio_problem_message);
    else
        Trace("%s: %s\n", s_audio_problem_title, s_audio_problem_message);
}

void ClsPlayerReporter::OnMessage(int, void*)
{
    OnDeviceLost();
}
