#!/usr/bin/python3
# Known answers for the sync keys, a blob and a request signature, made with python3-cryptography
# (Debian's package) from fixed inputs, independently of our C++. Run once; the printed values are the
# constants of sync_crypto_test.cpp.
import base64
import hashlib
import hmac

from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
from cryptography.hazmat.primitives.kdf.hkdf import HKDF

SALT = b"velunor-sync-v1.0"
GROUP_KEY = bytes(range(32))
IV = bytes(range(100, 112))
PLAIN = '{"t":"events","row":{"id":"e1","value":6.2,"note":null,"text":"сахар"}}'.encode()
TS = "1767225600"
BODY = '{"after":0,"limit":500}'


def derive(info):
    return HKDF(algorithm=hashes.SHA256(), length=32, salt=SALT, info=info).derive(GROUP_KEY)


enc = derive(b"enc")
auth = derive(b"auth")
print("group key (base64url):", base64.urlsafe_b64encode(GROUP_KEY).decode().rstrip("="))
print("enc:", enc.hex())
print("auth:", auth.hex())
print("blob:", base64.b64encode(IV + AESGCM(enc).encrypt(IV, PLAIN, None)).decode())
print("signature:", hmac.new(auth, (TS + "\n" + BODY).encode(), hashlib.sha256).hexdigest())
