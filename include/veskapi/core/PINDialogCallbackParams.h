#ifndef VESKAPI_CORE_PINDIALOGCALLBACKPARAMS_H
#define VESKAPI_CORE_PINDIALOGCALLBACKPARAMS_H

/*
 * One PIN request of the card layer, handed to the PIN dialog callback (CSmartcardModule,
 * CPINDialogEventHandler). Plain C: the signing platform fills it and the client's callback
 * answers in it, so both sides share this one layout.
 *
 * The platform owns the record and the PIN buffer. The callback writes the PIN as NUL-terminated
 * UTF-8 into `pin` (at most pinCapacity bytes, the NUL included) and returns true; false declines
 * the request. The platform wipes the buffer as soon as it has used the PIN, so a callback must
 * not keep the pointer.
 */

#ifdef __cplusplus
extern "C" {
#endif

/* What the PIN is asked for. */
#define VESK_PIN_PURPOSE_LOGIN 1      /* the user PIN of a card, to log in for signing */
#define VESK_PIN_PURPOSE_PASSPHRASE 2 /* the passphrase of a protected key of the key store */
#define VESK_PIN_PURPOSE_SIGNATURE                            \
  3 /* the user PIN of a card once more, for one signature or \
       decryption with a key that asks before every use */

/* Capacity of the PIN buffer the platform hands out, the NUL included. */
#define VESK_PIN_CAPACITY 256

typedef struct CPINDialogCallbackParams {
  int purpose;               /* one of the VESK_PIN_PURPOSE_ values */
  int reader;                /* the card reader's index; -1 for a key of the key store */
  const char* tokenLabel;    /* UTF-8: the card's label, or the key file's name; never NULL */
  const char* certificateId; /* UTF-8: the certificate id text (the CKA_ID its key shares), ""
                                when there is none; never NULL */
  char* pin;                 /* the buffer for the answer */
  unsigned int pinCapacity;  /* its size in bytes, the NUL included */
} CPINDialogCallbackParams;

#ifdef __cplusplus
}
#endif

#endif
