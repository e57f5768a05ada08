# Signs requests with oauthlib, one per line of the file named by the first argument, for the
# signer's cross-check. Lines: tab-separated method, url, form body, consumer key, consumer secret, token key,
# token secret, nonce, timestamp (fields percent-encoded as RFC 3986 so tabs and newlines pass).
# Output: one line per request, the Base64 signature or "refused <reason>".
import sys
from urllib.parse import unquote

from oauthlib import oauth1

for line in open(sys.argv[1], encoding="utf-8").read().splitlines():
    method, url, body, ck, cs, tk, ts, nonce, stamp = [unquote(f) for f in line.split("\t")]
    client = oauth1.Client(ck, client_secret=cs, resource_owner_key=tk or None,
                           resource_owner_secret=ts or None,
                           signature_method=oauth1.SIGNATURE_HMAC_SHA1,
                           signature_type=oauth1.SIGNATURE_TYPE_AUTH_HEADER,
                           nonce=nonce, timestamp=stamp)
    headers = {"Content-Type": "application/x-www-form-urlencoded"} if body else {}
    try:
        _, signed, _ = client.sign(url, http_method=method, body=body or None, headers=headers)
    except Exception as e:  # a request oauthlib will not sign is skipped by the caller
        print("refused", type(e).__name__)
        continue
    auth = signed["Authorization"]
    sig = [p for p in auth.split(", ") if p.startswith("oauth_signature=")][0]
    print(unquote(sig.split("=", 1)[1].strip('"')))
