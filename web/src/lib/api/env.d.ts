/// <reference types="vite/client" />

/** Build settings of the web interface (Vite environment variables; all optional). */
interface ImportMetaEnv {
  /** Production API origin (default "https://api.pexalo.example"). */
  readonly VITE_PEXALO_PRODUCTION_API_ORIGIN?: string;
  /** Staging API origin (default "https://api.staging.pexalo.example"). */
  readonly VITE_PEXALO_STAGING_API_ORIGIN?: string;
  /** Production web-application origin (default "https://app.pexalo.example"). */
  readonly VITE_PEXALO_PRODUCTION_WEB_ORIGIN?: string;
  /** Staging web-application origin (default "https://app.staging.pexalo.example"). */
  readonly VITE_PEXALO_STAGING_WEB_ORIGIN?: string;
  /** Production marketing-site origin (default "https://www.pexalo.example"). */
  readonly VITE_PEXALO_PRODUCTION_MARKETING_ORIGIN?: string;
  /** Staging marketing-site origin (default "https://www.staging.pexalo.example"). */
  readonly VITE_PEXALO_STAGING_MARKETING_ORIGIN?: string;
  /**
   * The API address of a build served to a plain browser. Unset in the embedded build: pages outside the
   * desktop shell then use the production API address.
   */
  readonly VITE_PEXALO_API_BASE?: string;
  /** The web client identifier of the Google sign-in button (unset: the button is not offered). */
  readonly VITE_PEXALO_GOOGLE_CLIENT_ID?: string;
  /** The web client identifier of the Microsoft sign-in button (unset: the button is not offered). */
  readonly VITE_PEXALO_MICROSOFT_CLIENT_ID?: string;
  /** Where the providers send the sign-in popup back to (default: the page's origin). */
  readonly VITE_PEXALO_OAUTH_REDIRECT_URI?: string;
}
