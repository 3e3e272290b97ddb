/*
 * Decides for a frame whether it is shown, replaced, held or ends the run, from its damage, the
 * policy's choice and whether a picture has been shown. AnswerFrame only reads havePicture, so the
 * host must call PictureShown after showing a picture, or damaged frames go on being held.
 */
#include "host/damage_policy.h"

FRAME_ANSWER AnswerFrame(DAMAGE_POLICY* policy, long number, const FRAME_DAMAGE* damage) {
    FRAME_ANSWER answer;
    if (!damage) {
        answer.showing = SHOW_PICTURE;
        return answer;
    }
    answer.named = *damage != FRAME_SAME_CHUNK;
    if (!ShowsFrameBefore(*damage)) {
        if (policy->choice == DAMAGE_STOP) {
            answer.showing = STOP_HERE;
            answer.action = ACTION_STOPPED;
            return answer;
        }
        if (policy->choice == DAMAGE_LEAVE_OUT) {
            answer.showing = LEAVE_OUT;
            answer.action = ACTION_LEFT_OUT;
            return answer;
        }
    }
    if (policy->havePicture) {
        answer.showing = SHOW_LAST_AGAIN;
        answer.action = ACTION_REPEATED;
    } else {
        answer.showing = HOLD_FOR_FIRST;
        answer.action = ACTION_NEXT_REPEATED;
        policy->held.push_back(number);
    }
    return answer;
}

std::vector<long> PictureShown(DAMAGE_POLICY* policy) {
    policy->havePicture = true;
    std::vector<long> filled;
    // Swapping with an empty vector hands over the numbers and clears held in one step.
    filled.swap(policy->held);
    return filled;
}

void ForgetPictures(DAMAGE_POLICY* policy) {
    policy->havePicture = false;
    policy->held.clear();
}

std::vector<long> EndOfStream(DAMAGE_POLICY* policy) {
    std::vector<long> left;
    left.swap(policy->held);
    return left;
}
